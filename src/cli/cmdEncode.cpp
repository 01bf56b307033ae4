#include "cliCommon.h"

namespace vortanex::cli {

void addEncodeCommand(CLI::App& app, const GlobalOptions& /*options*/) {
    auto* cmd = app.add_subcommand("encode", "Not available yet");
    cmd->callback([] { throw std::runtime_error("the encode command is not available yet"); });
}

} // namespace vortanex::cli
