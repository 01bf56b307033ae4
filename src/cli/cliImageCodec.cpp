/*
 * Supplies the picture code with Qt's codec from the image module. useImageModule() only registers
 * a function; the module is opened when that function is first called.
 */
#include "cliImageCodec.h"

#include <string>

#include "cliModules.h"
#include "image/uErrors.h"
#include "qtimage/imageModule.h"

namespace vortanex::cli {

namespace {

struct TLoadedCodec {
    const TImageCodec* codec = nullptr;
    std::string error; // why there is none
};

TLoadedCodec loadImageCodec() {
    const TModule module = openModule(ImageModuleFile);
    if (module.handle == nullptr) return {nullptr, module.error};
    const auto entry = reinterpret_cast<TImageCodecEntry>(moduleSymbol(module, "vortanexImageCodec"));
    if (entry == nullptr) return {nullptr, "the module '" + module.path + "' lacks its functions"};
    return {entry(), {}};
}

const TImageCodec& moduleImageCodec(const std::string& context) {
    // The outcome is kept either way. A failure is stored, not thrown, so loading is not tried
    // again, and each later call raises the same reason under its own context.
    static const TLoadedCodec loaded = loadImageCodec();
    if (loaded.codec == nullptr)
        throw EFileError(context + ": this format needs " + ImageModuleFile + " beside vortanex-cli (" + loaded.error +
                         ")");
    return *loaded.codec;
}

} // namespace

void useImageModule() { setImageCodecSource(moduleImageCodec); }

} // namespace vortanex::cli
