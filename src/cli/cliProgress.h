// Running an encoding on a worker thread while the calling thread shows its progress.
#pragma once

#include <functional>

#include "compression/uFractalCompression.h"

namespace vortanex::cli {

// Run `job` (an encoding on `compression`) on a worker thread and wait for it. When
// stderr is a terminal, a progress bar with the status text is drawn there meanwhile,
// polled from the compressor's progress() and status(). An exception thrown by the
// job is rethrown here once the worker has been joined.
void runWithProgress(const TFractalCompression& compression, const std::function<void()>& job);

} // namespace vortanex::cli
