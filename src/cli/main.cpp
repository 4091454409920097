#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/commands.h"
#include "cli/memory_habits.h"
#include "cli/terminal_view.h"
#include "common/error.h"
#include "source/child_process.h"
#include "source/source_connection.h"

namespace {

int run(int argc, char** argv) {
  lumbrel::cli::keepLargeBlocksInHeap();
  // The command ends with quick_exit (main): what the run read stays until then. Under the
  // address sanitizer the process ends as usual, so that its leak check still sees everything.
  if (!lumbrel::underAddressSanitizer()) {
    lumbrel::leaveCataloguesToProcessEnd();
  }
  CLI::App app{"lumbrel-cli: upsize a Microsoft Access (.mdb or .accdb) database to SQL Server",
               "lumbrel-cli"};
  app.set_version_flag("--version", std::string("lumbrel-cli ") + LUMBREL_VERSION);
  app.require_subcommand(1);

  int result = lumbrel::cli::kExitOk;
  lumbrel::cli::addCommands(app, result, argc > 1 ? argv[1] : "");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? lumbrel::cli::kExitOk : lumbrel::cli::kExitUsage;
  } catch (const lumbrel::LumbrelError& e) {
    std::cerr << "lumbrel-cli: " << lumbrel::cli::terminalText(e.what()) << '\n';
    return lumbrel::cli::kExitFailed;
  } catch (const std::exception& e) {
    // A fault of this tool: said as such, and the command still ends with its readers.
    std::cerr << "lumbrel-cli: 内部错误,运行已停止:" << lumbrel::cli::terminalText(e.what())
              << '\n';
    return lumbrel::cli::kExitFailed;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int code = lumbrel::cli::kExitFailed;
  try {
    code = run(argc, argv);
    // A reading process may still be taking itself apart after handing back its part: the
    // command ends with its readers, so that none outlives it and their time counts as the
    // command's.
    lumbrel::waitForLeftChildren();
  } catch (...) {
    code = lumbrel::cli::kExitFailed;
    std::cerr << "lumbrel-cli: 内部错误,运行已停止\n";
  }
  if (lumbrel::underAddressSanitizer()) {
    return code;
  }
  // Everything the command owns is gone or left to the process's end on purpose (the catalogue,
  // see leaveCataloguesToProcessEnd): the streams are flushed here, as exit would, and the
  // static destructors skipped.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::quick_exit(code);
}
