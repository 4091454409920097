#pragma once

#include <CLI/CLI.hpp>

namespace lumbrel::cli {

// Exit codes of lumbrel-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a refused or failed run
inline constexpr int kExitUsage = 2;

// Each adds its subcommand; the callback sets the exit code through `result`.
void addInspectCommand(CLI::App& app, int& result);
void addScriptCommands(CLI::App& app, int& result);  // script, asp
void addUpsizeCommand(CLI::App& app, int& result);

}  // namespace lumbrel::cli
