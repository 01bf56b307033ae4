// The options sweep and study share: the fractal curve (--method, --vary and every encode
// parameter, read from the method registry) and the comparison codecs (--codec, repeatable).
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

#include "analysis/uSweep.h"
#include "image/uErrors.h"

namespace vortanex::cli {

struct TMethodOptions {
    std::string method = "quadtree";
    std::string vary;
    TParameterValues values = defaultParameterValues();
    std::map<std::string, CLI::Option*> given; // each parameter's option, to tell whether it was given
    CLI::Option* methodOption = nullptr;       // --method, to tell whether it was given
    std::vector<std::string> codecs;           // each --codec NAME=V1,V2,...
};

// Adds --method, --vary (required or not), one option per encode parameter and --codec.
void addMethodOptions(CLI::App* command, TMethodOptions& options, bool varyRequired);

// The fractal settings the options give (method, fixed values with the method's own
// defaults for those not given, the varied parameter and the target aimed at), refusing
// as bad usage an option the method does not read, one also varied, or two targets. No
// --vary gives no varied values, and then --method or an encode option is refused: it
// would apply to no row.
TSweepSettings methodSettings(const TMethodOptions& options);
// The codecs and their settings; a refused --codec is bad usage.
std::vector<TCodecSeries> codecSettings(const TMethodOptions& options);

// A refused list is bad usage (exit status 2), like any other refused option.
template <typename Parse>
auto usage(const std::string& option, Parse&& parse) {
    try {
        return parse();
    } catch (const ERangeError& e) {
        throw CLI::ValidationError(option, e.what());
    }
}

} // namespace vortanex::cli
