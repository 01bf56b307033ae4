#include "cliCommon.h"

namespace vortanex::cli {

void addDecodeCommand(CLI::App& app, const GlobalOptions& /*options*/) {
    auto* cmd = app.add_subcommand("decode", "Not available yet");
    cmd->callback([] { throw std::runtime_error("the decode command is not available yet"); });
}

} // namespace vortanex::cli
