#include "cli/commands.h"

#include <array>

namespace lumbrel::cli {
namespace {

using AddCommand = void (*)(CLI::App&, int&);

struct NamedCommand {
  std::string_view name;
  AddCommand add;
};

// In the order the usage lists them.
constexpr std::array<NamedCommand, 4> kCommands{{
    {"inspect", addInspectCommand},
    {"script", addScriptCommand},
    {"asp", addAspCommand},
    {"upsize", addUpsizeCommand},
}};

}  // namespace

void addCommands(CLI::App& app, int& result, std::string_view first) {
  for (const NamedCommand& command : kCommands) {
    if (command.name == first) {
      command.add(app, result);
      return;
    }
  }
  for (const NamedCommand& command : kCommands) {
    command.add(app, result);
  }
}

}  // namespace lumbrel::cli
