// Running an encoding on a worker thread while the calling thread shows its progress.
#pragma once

#include <functional>
#include <string>

#include "compression/uFractalCompression.h"

namespace vortanex::cli {

// Run `job` (an encoding on `compression`) on a worker thread and wait for it. When
// stderr is a terminal, a progress bar with the status text is drawn there meanwhile,
// polled from the compressor's progress() and status(). An exception thrown by the
// job is rethrown here once the worker has been joined.
void runWithProgress(const TFractalCompression& compression, const std::function<void()>& job);

// The same for any job that reports a progress fraction and a status text.
void runWithProgress(const std::function<double()>& progress, const std::function<std::string()>& status,
                     const std::function<void()>& job);

} // namespace vortanex::cli
