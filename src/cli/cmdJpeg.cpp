#include "cliCommon.h"

namespace vortanex::cli {

void addJpegCommand(CLI::App& app, const GlobalOptions& /*options*/) {
    auto* cmd = app.add_subcommand("jpeg", "Not available yet");
    cmd->callback([] { throw std::runtime_error("the jpeg command is not available yet"); });
}

} // namespace vortanex::cli
