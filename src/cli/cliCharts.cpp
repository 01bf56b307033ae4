#include "cliCharts.h"

#include <dlfcn.h>

#include <filesystem>

#include "charts/chartModule.h"
#include "image/uErrors.h"

namespace vortanex::cli {

namespace {

struct TChartModule {
    TIsRdChartFileName isRdChartFileName = nullptr;
    TRdChartFile rdChartFile = nullptr;
};

// The module is looked for only beside the executable (its real path), never on a
// search path that the environment or the working folder could change.
TChartModule loadChartModule() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw VortanexError("charts: cannot find the folder of vortanex-cli: " + ec.message());
    const std::string path = (executable.parent_path() / ChartModuleFile).string();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        throw VortanexError("charts need the module '" + path + "': " + (reason != nullptr ? reason : "not loadable"));
    }
    TChartModule module;
    module.isRdChartFileName = reinterpret_cast<TIsRdChartFileName>(::dlsym(handle, "vortanexIsRdChartFileName"));
    module.rdChartFile = reinterpret_cast<TRdChartFile>(::dlsym(handle, "vortanexRdChartFile"));
    if (module.isRdChartFileName == nullptr || module.rdChartFile == nullptr)
        throw VortanexError("charts: the module '" + path + "' lacks its functions");
    return module;
}

const TChartModule& chartModule() {
    static const TChartModule module = loadChartModule(); // a failed load is tried again on the next call
    return module;
}

} // namespace

void requireCharts() { chartModule(); }

bool isRdChartFileName(const std::string& fileName) { return chartModule().isRdChartFileName(fileName.c_str()); }

std::string rdChartFile(const std::vector<TSweepRow>& rows, const std::string& fileName) {
    std::string bytes, error;
    if (!chartModule().rdChartFile(&rows, fileName.c_str(), &bytes, &error)) throw VortanexError(error);
    return bytes;
}

} // namespace vortanex::cli
