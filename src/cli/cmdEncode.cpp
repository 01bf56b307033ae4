// vortanex-cli encode: a picture file to an .fci file with one of the encoding methods.
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cliCommon.h"
#include "cliProgress.h"
#include "compression/uCoverage.h"
#include "compression/uFractalCompression.h"
#include "compression/uMethodRegistry.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"

namespace vortanex::cli {

namespace {

// Each method parameter's option, typed as the registry says, with what was given.
struct TEncodeOptions {
    std::string input;
    std::string output;
    std::string method = "quadtree";
    // Keyed by the registry's parameter name, without dashes. addEncodeCommand binds each option
    // to a reference into these maps, which stays valid because std::map does not move its
    // elements when later names are inserted.
    std::map<std::string, std::int64_t> integers;
    std::map<std::string, double> reals;
    // Targets stay empty until parsed, so "not given" can be told from any number. Reading one
    // that was not given would dereference an empty optional.
    std::map<std::string, std::optional<std::int64_t>> integerTargets;
    std::map<std::string, std::optional<double>> realTargets;
    // Filled for every registry parameter by addParameter. The command owns the options; these are
    // plain pointers to them.
    std::map<std::string, CLI::Option*> given;
    unsigned threads = 0; // 0: every core

    // Counts occurrences on the command line, so a value typed in that equals the default still
    // counts as given. A name that was never registered makes at() throw.
    [[nodiscard]] bool isGiven(const std::string& name) const { return given.at(name)->count() > 0; }
    // Brings both kinds to double, the one type methodValues works with; whole numbers stay exact
    // up to 2^53. For a target, the caller must first know that it was given.
    [[nodiscard]] double value(const TMethodParameter& p) const {
        if (p.target) return p.integer() ? static_cast<double>(*integerTargets.at(p.name)) : *realTargets.at(p.name);
        return p.integer() ? static_cast<double>(integers.at(p.name)) : reals.at(p.name);
    }
};

// Joins names for an error message: "a" and "b" with the prefix "--" become "--a, --b", and an
// empty list gives an empty text.
std::string listed(const std::vector<std::string>& names, const char* prefix) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + (prefix + name);
    return text;
}

// The values of the chosen method: those given, else its defaults. A method with
// alternative targets needs exactly one of them; other methods take none. These are
// usage errors, found before any picture is read.
TMethodValues methodValues(const TEncodeOptions& o, const TMethodDescriptor& method) {
    // Only givenTargets decides what happens below; the other three lists word the error messages.
    std::vector<std::string> allTargets, ownTargets, givenTargets, targetMethods;
    for (const TMethodParameter& p : methodParameters()) {
        if (!p.target) continue;
        allTargets.push_back(p.name);
        if (method.hasTarget(p.name)) ownTargets.push_back(p.name);
        if (o.isGiven(p.name)) givenTargets.push_back(p.name);
    }
    for (const TMethodDescriptor& m : methodRegistry())
        if (!m.targets.empty()) targetMethods.push_back(m.name);
    if (method.targets.empty() && !givenTargets.empty())
        throw CLI::ValidationError(listed(allTargets, "--"), "belong to --method " + listed(targetMethods, ""));
    // None given and two given both end here, so past this point front() is the one target there
    // is.
    if (!method.targets.empty() && givenTargets.size() != 1)
        throw CLI::ValidationError("--method " + method.name, "needs exactly one of " + listed(ownTargets, "--"));

    TMethodValues values(method);
    // Three sources in order of strength: the value given, the method's own default, then the
    // registry's default, which addParameter stored in the option maps. That is why o.value(p) is
    // right even for an option nobody typed.
    for (const std::string& name : method.parameters) {
        // The pointer is used unchecked: each name in a method's parameter list must also stand in
        // the registry.
        const TMethodParameter& p = *findMethodParameter(name);
        // Targets are set after the loop; o.value would read an empty optional for one not given.
        if (p.target) continue;
        // A method's own default gives way only to a value given.
        if (o.isGiven(name) || method.defaults.count(name) == 0) values.set(name, o.value(p));
    }
    if (!givenTargets.empty())
        values.setTarget(givenTargets.front(), o.value(*findMethodParameter(givenTargets.front())));
    return values;
}

// Thresholds are compared with errors: NaN would compare false with every one of them.
const CLI::Validator NotNaN(
    [](const std::string& text) {
        // An empty text means accepted. Text that is no number passes here too, and is left to
        // CLI11's own conversion to double to refuse. Infinity also passes, since it still
        // compares in order.
        double value = 0;
        return CLI::detail::lexical_cast(text, value) && std::isnan(value) ? std::string("NaN is not allowed")
                                                                           : std::string();
    },
    "NUMBER");

// "range-size" -> "rangeSize", the key of the summary's JSON.
std::string jsonKey(const std::string& name) {
    std::string key;
    // In "range-size" the dash at index 5 is dropped and ++i steps on to the "s", added as "S". A
    // dash at the very end has no letter after it and is kept. The cast matters because toupper is
    // undefined for negative char values.
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '-' && i + 1 < name.size())
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(name[++i])));
        else
            key += name[i];
    return key;
}

// "  not covered:  45 columns at the right, 11 rows at the bottom (they decode black); ..."
std::string coverageLine(const TCoverage& coverage) {
    std::string line = "  not covered:  " + std::to_string(coverage.uncoveredColumns) + " columns at the right, " +
                       std::to_string(coverage.uncoveredRows) + " rows at the bottom (they decode black)";
    // The advice is added only when a covering value is known. With the value 3 and the lower
    // minimum needed, it reads "3 with --quad-min 3 covers the whole picture".
    if (coverage.coveringValue) {
        line += "; --" + coverage.parameter + " " + std::to_string(*coverage.coveringValue);
        if (coverage.coveringNeedsLowerMin) line += " with --quad-min " + std::to_string(*coverage.coveringValue);
        line += " covers the whole picture";
    }
    return line + '\n';
}

// Runs from the cheapest refusal to the dearest: names, then options, then the picture, then its
// size against the values, then the encoding. The output is written only after all of these have
// passed, so an earlier exception writes no .fci file.
void encode(const TEncodeOptions& o, const GlobalOptions& global) {
    // The output's name and folder are checked before the encoding, not after it.
    checkOutputs({{"OUT", o.output}}, {{"IN", o.input}});
    // The pointer is used unchecked because --method accepts only names from the registry. The
    // default in TEncodeOptions does not pass that check, so the registry must keep holding it.
    const TMethodDescriptor& method = *findMethod(o.method);
    const TMethodValues values = methodValues(o, method);
    TFractalCompression compression;
    compression.loadBitmap(o.input);
    compression.setEncoderThreads(o.threads);
    // These limits depend on the picture's size, so they have to wait until it is loaded.
    values.check(compression.m_Width, compression.m_Height);

    nlohmann::json parameters = nlohmann::json::object();
    for (const auto& [name, value] : values.values()) {
        // Leaves out the method's targets that were not chosen, so the summary shows just the one
        // the encoding aimed at.
        if (method.hasTarget(name) && name != values.target()) continue;
        // Values are held as double; without the cast a whole number such as 8 would appear in the
        // JSON as 8.0.
        if (findMethodParameter(name)->integer())
            parameters[jsonKey(name)] = static_cast<std::int64_t>(value);
        else
            parameters[jsonKey(name)] = value;
    }
    TMethodOutcome outcome;
    // The job returns nothing, so its result comes back through the captured outcome. It must have
    // finished when runWithProgress returns, because outcome and compression are read right after.
    const std::function<void()> job = [&] { outcome = method.encode(compression, values); };

    // A steady clock, so that a change of the system time cannot distort the result. Loading the
    // picture and saving the file are not timed.
    const auto start = std::chrono::steady_clock::now();
    runWithProgress(compression, job);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

    // Checked before the file's bytes are made, so an existing output is not replaced by a code
    // without blocks.
    if (!compression.hasRangeBlocks())
        throw ERangeError("the picture '" + o.input + "' of " + std::to_string(compression.m_Width) + " x " +
                          std::to_string(compression.m_Height) +
                          " pixels holds no whole range block with these parameters; nothing was saved");
    // The whole file is built in memory first; the size reported below is that of this buffer.
    const std::vector<std::uint8_t> file = compression.fciBytes(o.output);
    writeFileAtomically(o.output, file);
    const auto size = static_cast<std::int64_t>(file.size());
    const auto blocks = compression.m_RangePool.m_Blocks.size();
    const std::int32_t coded = compression.m_RangePool.codedCount();
    std::ostream& out = summaryStream({o.output});
    const std::int64_t moved = compression.fciRoundedDomains();
    // The grid's uncovered edges, as the code holds them, with what the values would change.
    TCoverage coverage = methodCoverage(values, compression.m_Width, compression.m_Height);
    const TCoverage held = codeCoverage(compression);
    // Only the two counts are replaced; the advice on which value would cover the picture stays as
    // methodCoverage gave it.
    coverage.uncoveredColumns = held.uncoveredColumns;
    coverage.uncoveredRows = held.uncoveredRows;
    // Methods without a lattice parameter get 0 here instead of being asked for a value they do
    // not hold.
    const auto lattice = values.values().count("lattice") ? static_cast<std::int64_t>(values.value("lattice")) : 0;
    // With lattice 4, a domain at position 10 is stored at 8. The note goes to stderr, which keeps
    // it out of the JSON on stdout.
    if (moved > 0)
        std::cerr << "note: with lattice " << lattice
                  << " the file stores domain positions rounded down to multiples of " << lattice << ": " << moved
                  << " of " << coded
                  << " blocks will decode with a domain the encoder did not choose (see the README)\n";

    if (global.json) {
        nlohmann::json result{{"input", o.input},
                              {"output", o.output},
                              {"method", o.method},
                              {"width", compression.m_Width},
                              {"height", compression.m_Height},
                              {"parameters", parameters},
                              {"blocks", blocks},
                              {"codedBlocks", coded},
                              {"fileSize", size},
                              {"milliseconds", milliseconds},
                              {"roundedDomains", moved},
                              {"uncovered_columns", coverage.uncoveredColumns},
                              {"uncovered_rows", coverage.uncoveredRows}};
        // Present only when something is uncovered and a value is known that would cover it; the
        // counts above are written in either case.
        if (!coverage.complete() && coverage.coveringValue) {
            nlohmann::json covering{{"parameter", coverage.parameter}, {"value", *coverage.coveringValue}};
            if (coverage.coveringNeedsLowerMin) covering["quad-min"] = *coverage.coveringValue;
            result["covered_by"] = covering;
        }
        // Results a method does not report are left out, not written as null.
        if (outcome.lambda) result["lambda"] = *outcome.lambda;
        if (outcome.psnr) result["psnr"] = *outcome.psnr;
        printJson(result, out);
        return;
    }
    out << "encoded " << printable(o.input) << " (" << compression.m_Width << " x " << compression.m_Height << ") with "
        << o.method << " into " << printable(o.output) << '\n'
        << "  range blocks: " << blocks << ", coded: " << coded << '\n'
        << "  file size:    " << size << " bytes\n"
        << "  time:         " << milliseconds << " ms\n";
    if (!coverage.complete()) out << coverageLine(coverage);
    if (outcome.lambda) out << "  lambda:       " << formatGeneral(*outcome.lambda) << '\n';
    if (outcome.psnr) out << "  decoded PSNR: " << formatGeneral(*outcome.psnr) << " dB\n";
}

} // namespace

void addEncodeCommand(CLI::App& app, const GlobalOptions& options) {
    // Shared because the options refer to its fields while parsing happens after this function has
    // returned; the callback's copy keeps it alive for as long as the command.
    auto o = std::make_shared<TEncodeOptions>();
    auto* cmd = app.add_subcommand("encode", "Encode a grayscale picture into an .fci file");
    cmd->add_option("IN", o->input, "Picture to encode (BMP)")->required()->check(FileName);
    cmd->add_option("OUT", o->output, "The .fci file to write")->required()->check(FileName);
    std::vector<std::string> methods;
    for (const TMethodDescriptor& m : methodRegistry()) methods.push_back(m.name);
    cmd->add_option("--method", o->method, "Encoding method")->check(CLI::IsMember(methods))->capture_default_str();
    // Targets have no default here: exactly one is given. Their ranges are checked with the
    // method's other limits once the method is known.
    const auto addParameter = [&](const TMethodParameter& p) {
        // One of four bindings, by target or not and whole or real. A whole-number target gets
        // only its lower limit here, while an ordinary whole number gets both.
        CLI::Option* option = nullptr;
        if (p.target && p.integer())
            option = cmd->add_option("--" + p.name, o->integerTargets[p.name], parameterHelp(p))
                         ->check(wholeNumberIn(static_cast<std::int64_t>(p.minValue),
                                               std::numeric_limits<std::int64_t>::max()));
        else if (p.target)
            option = cmd->add_option("--" + p.name, o->realTargets[p.name], parameterHelp(p))->check(NotNaN);
        else if (p.integer()) {
            // The assignment yields the map's own element, so the reference, and with it the
            // option, points into o and not at a local that ends with this call. The default is
            // stored first, so that capture_default_str can show it in the help.
            std::int64_t& value = o->integers[p.name] = static_cast<std::int64_t>(p.defaultValue);
            option =
                cmd->add_option("--" + p.name, value, parameterHelp(p))
                    ->check(wholeNumberIn(static_cast<std::int64_t>(p.minValue), static_cast<std::int64_t>(p.maxValue)))
                    ->capture_default_str();
        } else {
            // Bound like the whole numbers above, but only NaN is refused at this point, not a
            // value out of range.
            double& value = o->reals[p.name] = p.defaultValue;
            option = cmd->add_option("--" + p.name, value, parameterHelp(p))->check(NotNaN)->capture_default_str();
        }
        // Reached from all four branches, so isGiven finds each registered name.
        o->given[p.name] = option;
    };
    // Ordinary parameters first and targets after --threads: the help lists options in the order
    // they are added.
    for (const TMethodParameter& p : methodParameters())
        if (!p.target) addParameter(p);
    cmd->add_option("--threads", o->threads,
                    "Threads to search with, 0 = every core; the result is the same for every count")
        ->check(wholeNumberIn(0, 1024))
        ->capture_default_str();
    for (const TMethodParameter& p : methodParameters())
        if (p.target) addParameter(p);
    // The global options are held by reference and must outlive the parsing.
    cmd->callback([o, &options] { encode(*o, options); });
}

} // namespace vortanex::cli
