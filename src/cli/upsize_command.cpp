/*
 * Registers the upsize command and runs it: the converter in direct mode, building a database
 * straight on a SQL Server over ODBC instead of writing a script. addUpsizeCommand binds the
 * shared run options plus the server, sa password and data-copy answers into one UpsizeOptions,
 * whose callback calls runUpsize after parsing. runUpsize builds the request, sa password and
 * server address, opens the connection, then calls ExecuteTrans with an UpsizeView that streams
 * the log to stdout. After a finished run, -o saves the log, and the log is scanned for tables
 * whose data failed to copy, which turn the exit code into a failure.
 */
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/run_options.h"
#include "cli/terminal_view.h"
#include "common/error.h"
#include "output/odbc_connection.h"
#include "output/save_text.h"
#include "script/run_control.h"

namespace lumbrel::cli {
namespace {

// Read only when --sa-password-file is not given.
constexpr const char* kSaPasswordVariable = "LUMBREL_SA_PASSWORD";
constexpr const char* kMissingSaPassword = "要直接导入SQL数据库sa管理密码必须填写";
// The end of the driver's question about an existing target database.
constexpr const char* kReplaceQuestionEnd = "已经存在,要替换掉吗?";
// The log line of a table whose data was not copied: "导入表[t]的数据失败!".
constexpr const char* kCopyFailedEnd = "]的数据失败!";
// The text before a failed table's name; failedCopies takes the name as what lies between this and
// kCopyFailedEnd on the same line.
constexpr const char* kCopyFailedStart = "导入表[";

// The driver and the timeout start from a default OdbcSettings, so the command's defaults are that
// struct's own.
struct UpsizeOptions {
  RunOptions run;
  std::string server = "(local)";
  std::string saPasswordFile;
  std::string driver = OdbcSettings{}.driver;
  int commandTimeout = OdbcSettings{}.commandTimeout;
  bool replace = false;
  Answer onTimeout = Answer::Yes;
  bool continueOnError = false;
};

// The terminal view of a direct run: the question about an existing database is answered by
// --replace, the other confirmations as for every run (--yes).
class UpsizeView : public TerminalView {
 public:
  // streamLog is always on here: the log goes to stdout as the run writes it.
  UpsizeView(TerminalAnswers answers, bool replace)
      : TerminalView(answers, /*streamLog=*/true), replace_(replace) {}

  bool confirm(const std::string& text, const std::string& title) override {
    // The replace question is recognised only by how its text ends; every other confirmation keeps
    // the --yes answer.
    if (!endsWith(text, kReplaceQuestionEnd)) {
      return TerminalView::confirm(text, title);
    }
    say(title + ": " + text + (replace_ ? " -> 确定 (--replace)" : " -> 取消 (用 --replace 替换)"));
    return replace_;
  }

 private:
  // The size test comes first so that text.size() - end.size() cannot wrap when the text is
  // shorter than the ending.
  static bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  bool replace_;
};

// The sa password from --sa-password-file or the environment; refused when there is none.
std::string saPassword(const UpsizeOptions& o) {
  std::string password;
  // A given file wins outright: the environment is not consulted even when the file's first line
  // is empty.
  if (!o.saPasswordFile.empty()) {
    password = readSecretFile(o.saPasswordFile);
  } else if (const char* env = std::getenv(kSaPasswordVariable)) {
    password = env;
  }
  // An empty password counts as none, whether it came from the file or the environment.
  if (password.empty()) {
    throw LumbrelError(std::string(kMissingSaPassword) + ":请在环境变量 " + kSaPasswordVariable +
                       " 或用 --sa-password-file FILE 给出 sa 的密码");
  }
  return password;
}

// The tables whose data the log reports as not copied, joined for a message.
std::string failedCopies(const std::string& log) {
  std::string tables;
  std::size_t at = 0;
  // For a log "导入表[a]的数据失败!\n导入表[b]的数据失败!" this yields "[a]、[b]"; the last line needs no line
  // break, since lineEnd is then npos and no end exceeds it.
  while ((at = log.find(kCopyFailedStart, at)) != std::string::npos) {
    const auto end = log.find(kCopyFailedEnd, at);
    const auto lineEnd = log.find('\n', at);
    // A start with no ending on its own line is not a failure line; the search moves one byte on.
    if (end == std::string::npos || end > lineEnd) {
      at += 1;
      continue;
    }
    // The name begins right after the start marker's bytes.
    const auto name = at + std::string(kCopyFailedStart).size();
    tables += (tables.empty() ? "" : "、") + std::string("[") + log.substr(name, end - name) + "]";
    // The next search starts after this name, so a line counts once.
    at = end;
  }
  return tables;
}

int runUpsize(const UpsizeOptions& o) {
  // The answers come from the flags before the run, so a run never waits on stdin.
  UpsizeView view(
      TerminalAnswers{
          .confirm = o.run.yes, .onTimeout = o.onTimeout, .continueOnError = o.continueOnError},
      o.replace);
  RunRequest request;
  OdbcSettings odbc;
  // A failure in any of these three steps stops the command before any connection is tried.
  try {
    request = requestFrom(o.run, ExecMode::Direct);
    request.saPassword = saPassword(o);
    odbc.server = parseServerAddress(o.server);
  } catch (const LumbrelError& e) {
    view.say(std::string("lumbrel-cli: ") + e.what());
    return kExitFailed;
  }
  // Neither can fail, so they are copied outside the try.
  odbc.driver = o.driver;
  odbc.commandTimeout = o.commandTimeout;

  std::unique_ptr<OdbcConnection> target;
  // The connection is opened before the run; if it fails the run never starts.
  try {
    target = std::make_unique<OdbcConnection>(odbc);
  } catch (const LumbrelError& e) {
    view.say(std::string("lumbrel-cli: ") + e.what());
    return kExitFailed;
  }
  RunSettings settings;
  switch (ExecuteTrans(request, settings, view, target.get())) {
    case RunOutcome::Done:
      break;
    case RunOutcome::NoSource:
      view.say("lumbrel-cli: 没有给出 Access 文件");
      return kExitFailed;
    case RunOutcome::Cancelled:
      view.say("lumbrel-cli: 已取消,服务器上的数据库没有改动");
      return kExitFailed;
    case RunOutcome::Refused:
    case RunOutcome::OpenFailed:
    // These outcomes fail with no line of the command's own.
    case RunOutcome::Failed:
      return kExitFailed;
  }
  // -o keeps the log as the save button does (".Txt" in the window).
  if (!o.run.output.empty()) {
    try {
      // Saved before the failed tables are checked, so the log is kept even when the exit code
      // reports missing data.
      Ados_Write(view.log(), o.run.output, o.run.encoding);
    } catch (const LumbrelError& e) {
      view.say(std::string("lumbrel-cli: ") + e.what());
      return kExitFailed;
    }
    view.say("导入日志成功保存为" + absolutePath(o.run.output));
  }
  // The run went on past tables whose data could not be copied; a script must not take that
  // for a complete import.
  const std::string failed = failedCopies(view.log());
  // An empty list is the only way to exit 0 after a finished run.
  if (!failed.empty()) {
    view.say("lumbrel-cli: 以下表的数据没有导入: " + failed);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

void addUpsizeCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("upsize",
                                 "create the database of an Access file directly on a "
                                 "SQL Server (as sa, over ODBC)");
  // Shared so that the callback, which runs after this function returns, keeps the object that the
  // options write into.
  auto o = std::make_shared<UpsizeOptions>();
  addRunOptions(*cmd, o->run);
  cmd->add_option("--server", o->server,
                  "the SQL Server as HOST[,PORT] (default: (local), that is 127.0.0.1,1433)")
      ->type_name("HOST[,PORT]");
  cmd->add_option("--sa-password-file", o->saPasswordFile,
                  std::string("file whose first line is the sa password (default: the "
                              "environment variable ") +
                      kSaPasswordVariable + ")")
      ->type_name("FILE");
  cmd->add_flag("--replace", o->replace,
                "drop and create the database when it exists (without it the run stops there)");
  // Each word maps to the answer the view gives the time-out question; case is ignored, and the
  // empty description keeps the map out of the help, which shows the type name instead.
  const std::map<std::string, Answer> timeoutAnswers = {
      {"retry", Answer::Yes}, {"skip", Answer::No}, {"cancel", Answer::Cancel}};
  cmd->add_option("--on-timeout", o->onTimeout,
                  "when a table's data copy runs out of time: retry it without a limit, skip "
                  "the table, or cancel the rest of the data copy (default: retry)")
      ->type_name("retry|skip|cancel")
      ->transform(CLI::CheckedTransformer(timeoutAnswers, CLI::ignore_case).description(""));
  const std::map<std::string, bool> errorAnswers = {{"continue", true}, {"cancel", false}};
  cmd->add_option("--on-error", o->continueOnError,
                  "when a table's data copy fails: continue with the next table or cancel the "
                  "rest of the data copy (default: cancel)")
      ->type_name("continue|cancel")
      ->transform(CLI::CheckedTransformer(errorAnswers, CLI::ignore_case).description(""));
  // Negative values are refused at parse time; 0 passes through to the connection.
  cmd->add_option("--command-timeout", o->commandTimeout,
                  "seconds a statement may run on a new connection before it counts as timed "
                  "out (default: 30; 0: no limit)")
      ->type_name("SECONDS")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--odbc-driver", o->driver,
                  "the ODBC driver: a registered name or the path of its library (default: "
                  "FreeTDS)")
      ->type_name("NAME");
  cmd->footer(std::string("The passwords come from the environment variables ") +
              kLoginPasswordVariable + " (the new login) and " + kSaPasswordVariable +
              " (sa), or from --password-file and --sa-password-file, never from an argument.\n"
              "The run's log goes to stdout as it happens, the status lines to stderr.\n"
              "Exit codes: 0 success, 1 a refused, cancelled or failed run (also when a table's "
              "data was not copied), 2 a usage error.");
  // result is captured by reference, so it must outlive the parse that fires the callback.
  cmd->callback([&result, o] { result = runUpsize(*o); });
}

}  // namespace lumbrel::cli
