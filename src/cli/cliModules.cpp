/*
 * Opens modules that lie beside the running executable and looks up their symbols.
 */
#include "cliModules.h"

#include <dlfcn.h>

#include <filesystem>

namespace vortanex::cli {

TModule openModule(const char* file) {
    TModule module;
    // Gives the caller's message a name even when the folder cannot be found.
    module.path = file;
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        module.error = "cannot find the folder of vortanex-cli: " + ec.message();
        return module;
    }
    module.path = (executable.parent_path() / file).string();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    module.handle = ::dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        const char* reason = ::dlerror();
        module.error = reason != nullptr ? reason : "not loadable";
    }
    return module;
}

void* moduleSymbol(const TModule& module, const char* name) {
    // On Linux dlsym takes a null handle as RTLD_DEFAULT and would search the whole process.
    return module.handle != nullptr ? ::dlsym(module.handle, name) : nullptr;
}

} // namespace vortanex::cli
