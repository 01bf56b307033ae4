// What the chart module of vortanex-cli offers, as the command line loads it.
#pragma once

#include <string>
#include <vector>

#include "analysis/uSweep.h"

// The module's file, next to the vortanex-cli executable.
inline constexpr const char* ChartModuleFile = "vortanex_charts.so";

// True when the name ends in .svg or .png.
using TIsRdChartFileName = bool (*)(const char* fileName);
// Starts and ends the application charts are drawn in: a platform that does not start
// (QT_QPA_PLATFORM naming one without its display) ends the process with a one-line
// error, before any work when called first.
using TProbeCharts = void (*)();
// The R-D chart of the rows as the file's format codes it (SVG or PNG) into *bytes, with
// `subject` (may be empty) heading its titles; false with the reason in *error when it
// cannot be drawn.
using TRdChartFile = bool (*)(const std::vector<vortanex::TSweepRow>* rows, const char* fileName, const char* subject,
                              std::string* bytes, std::string* error);
