#include <iostream>

#include "cli/commands.h"

namespace lumbrel::cli {

// Placeholder until the command is built: it is listed, and says that it is not available yet.
void addUpsizeCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("upsize", "(not available yet)");
  cmd->allow_extras();
  cmd->callback([&result] {
    std::cerr << "lumbrel-cli: upsize is not available in this build\n";
    result = kExitFailed;
  });
}

}  // namespace lumbrel::cli
