/*
 * Forwards the command line's chart calls to three functions looked up by name in a module opened
 * at run time. Whichever public function is called first triggers the load, and the resolved
 * pointers then serve the rest of the process. Failures to load or to draw leave here as a
 * VortanexError.
 */
#include "cliCharts.h"

#include "charts/chartModule.h"
#include "cliModules.h"
#include "image/uErrors.h"

namespace vortanex::cli {

namespace {

struct TChartModule {
    TIsRdChartFileName isRdChartFileName = nullptr;
    TRdChartFile rdChartFile = nullptr;
    TProbeCharts probe = nullptr;
};

TChartModule loadChartModule() {
    const TModule loaded = openModule(ChartModuleFile);
    if (loaded.handle == nullptr) throw VortanexError("charts need the module '" + loaded.path + "': " + loaded.error);
    TChartModule module;
    // These casts carry no type check: each signature in chartModule.h must match the function the
    // module exports under that name.
    module.isRdChartFileName = reinterpret_cast<TIsRdChartFileName>(moduleSymbol(loaded, "vortanexIsRdChartFileName"));
    module.rdChartFile = reinterpret_cast<TRdChartFile>(moduleSymbol(loaded, "vortanexRdChartFile"));
    module.probe = reinterpret_cast<TProbeCharts>(moduleSymbol(loaded, "vortanexProbeCharts"));
    // Checked once here, so the callers use the pointers without a null test.
    if (module.isRdChartFileName == nullptr || module.rdChartFile == nullptr || module.probe == nullptr)
        throw VortanexError("charts: the module '" + loaded.path + "' lacks its functions");
    return module;
}

const TChartModule& chartModule() {
    static const TChartModule module = loadChartModule(); // a failed load is tried again on the next call
    return module;
}

} // namespace

void requireCharts() { chartModule().probe(); }

bool isRdChartFileName(const std::string& fileName) { return chartModule().isRdChartFileName(fileName.c_str()); }

std::string rdChartFile(const std::vector<TSweepRow>& rows, const std::string& fileName, const std::string& subject) {
    std::string bytes, error;
    if (!chartModule().rdChartFile(&rows, fileName.c_str(), subject.c_str(), &bytes, &error))
        throw VortanexError(error);
    return bytes;
}

} // namespace vortanex::cli
