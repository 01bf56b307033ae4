// Charts on the command line, through the chart module loaded on first use.
#pragma once

#include <string>
#include <vector>

#include "analysis/uSweep.h"

namespace vortanex::cli {

// Loads the chart module beside the executable; a VortanexError naming the module file
// and the loader's reason when it is missing or damaged. Then starts Qt's platform once,
// so one that cannot start (QT_QPA_PLATFORM without its display) ends the command with
// its reason before any work, instead of after it.
void requireCharts();
bool isRdChartFileName(const std::string& fileName);
// The chart file's bytes, `subject` heading its titles; a VortanexError with the reason
// when it cannot be drawn.
std::string rdChartFile(const std::vector<TSweepRow>& rows, const std::string& fileName,
                        const std::string& subject = {});

} // namespace vortanex::cli
