#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/run_options.h"
#include "cli/terminal_view.h"
#include "common/error.h"
#include "output/save_text.h"
#include "script/run_control.h"

namespace lumbrel::cli {
namespace {

// Writes the result where the options say: stdout as UTF-8, or a file like the save button. A
// result that went to its file as it was made (`streamed`) is only put in place.
int deliver(const RunOptions& options, TerminalView& view, StreamedSave* streamed) {
  const std::string& text = view.logText();
  if (options.output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      view.say("lumbrel-cli: 无法写出结果到标准输出");
      return kExitFailed;
    }
    return kExitOk;
  }
  try {
    if (streamed != nullptr) {
      streamed->finish();
    } else {
      Ados_Write(text, options.output, options.encoding);
    }
  } catch (const LumbrelError& e) {
    view.say(std::string("lumbrel-cli: ") + e.what());
    return kExitFailed;
  }
  view.say("编写结果成功保存为" + absolutePath(options.output));
  return kExitOk;
}

int runScript(const RunOptions& options, ExecMode mode) {
  TerminalView view(TerminalAnswers{.confirm = options.yes});
  view.holdLines();
  RunRequest request;
  try {
    request = requestFrom(options, mode);
  } catch (const LumbrelError& e) {
    view.say(std::string("lumbrel-cli: ") + e.what());
    return kExitFailed;
  }
  // A file is written as the run makes its text, which is then never held whole (a script with
  // the rows written in is tens of megabytes); it appears only once the run is done.
  std::unique_ptr<StreamedSave> streamed;
  if (!options.output.empty() && StreamedSave::suits(options.output)) {
    try {
      streamed = std::make_unique<StreamedSave>(options.output, options.encoding);
    } catch (const LumbrelError& e) {
      view.say(std::string("lumbrel-cli: ") + e.what());
      return kExitFailed;
    }
  }
  RunSettings settings;
  switch (ExecuteTrans(request, settings, view, nullptr, streamed.get())) {
    case RunOutcome::Done:
      return deliver(options, view, streamed.get());
    case RunOutcome::NoSource:
      view.say("lumbrel-cli: 没有给出 Access 文件");
      return kExitFailed;
    case RunOutcome::Cancelled:
      view.say("lumbrel-cli: 已取消,没有生成结果");
      return kExitFailed;
    case RunOutcome::Refused:
    case RunOutcome::OpenFailed:
    case RunOutcome::Failed:
      break;
  }
  return kExitFailed;
}

void addRunCommand(CLI::App& app, int& result, const std::string& name, const std::string& about,
                   ExecMode mode) {
  auto* cmd = app.add_subcommand(name, about);
  auto options = std::make_shared<RunOptions>();
  addRunOptions(*cmd, *options);
  cmd->footer(std::string("The new login's password comes from the environment variable ") +
              kLoginPasswordVariable +
              " or from --password-file, never from an argument.\nExit codes: 0 success, 1 a "
              "refused or failed run, 2 a usage error.");
  cmd->callback([&result, options, mode] { result = runScript(*options, mode); });
}

}  // namespace

void addScriptCommand(CLI::App& app, int& result) {
  addRunCommand(app, result, "script", "write the SQL Server script of an Access file",
                ExecMode::Script);
}

void addAspCommand(CLI::App& app, int& result) {
  addRunCommand(app, result, "asp", "write the ASP installer page of an Access file",
                ExecMode::Asp);
}

}  // namespace lumbrel::cli
