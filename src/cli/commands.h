#pragma once

#include <CLI/CLI.hpp>
#include <string_view>

namespace lumbrel::cli {

// Exit codes of lumbrel-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a refused or failed run
inline constexpr int kExitUsage = 2;

// Each adds its subcommand; the callback sets the exit code through `result`.
void addInspectCommand(CLI::App& app, int& result);
void addScriptCommand(CLI::App& app, int& result);
void addAspCommand(CLI::App& app, int& result);
void addUpsizeCommand(CLI::App& app, int& result);

// Adds the subcommand named `first` (the first argument) when there is one of that name, since
// making every command's options is a third of the tool's start; all of them otherwise (no
// command, help, a misspelt one), so that the usage and the errors list them all.
void addCommands(CLI::App& app, int& result, std::string_view first);

}  // namespace lumbrel::cli
