#include "script/run_control.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "common/text.h"
#include "dialogs/char_checks.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

constexpr std::array<std::string_view, 6> kSystemDatabases = {"master",    "msdb", "model",
                                                              "northwind", "pubs", "tempdb"};

// Leading and trailing blanks only, as the sa password is stored.
std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isSystemDatabase(const std::string& name) {
  const std::string lower = lowerAscii(name);
  return std::find(kSystemDatabases.begin(), kSystemDatabases.end(), lower) !=
         kSystemDatabases.end();
}

}  // namespace

bool ChkCreateIds(const OptionBox& chkObj) {
  return chkObj.enabled && chkObj.ticked;
}

std::string questStr(std::string& Str) {
  std::erase(Str, '\'');
  std::erase(Str, '\0');
  std::erase(Str, ' ');
  return Str;
}

bool SubmitStats(const RunRequest& req) {
  const bool named =
      !req.databaseName.empty() && !req.loginName.empty() && !req.loginPassword.empty();
  if (req.mode == ExecMode::Direct) {
    return named && !req.saPassword.empty();
  }
  return named;
}

bool Set_SubmitStats(const RunRequest& req) {
  return req.mode == ExecMode::Direct;
}

std::string OutputExtFor(ExecMode mode) {
  switch (mode) {
    case ExecMode::Script:
      return ".Sql";
    case ExecMode::Asp:
      return ".Asp";
    case ExecMode::Direct:
      return ".Txt";
  }
  return "";
}

std::string fileStem(const std::string& path) {
  // Windows paths come with backslashes, Linux paths with slashes; either ends a folder.
  const auto slash = path.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last.substr(0, last.find('.'));
}

std::string defaultDatabaseName(const std::string& sourcePath) {
  return filterChar(fileStem(sourcePath));
}

std::string defaultLoginName(const std::string& databaseName) {
  return databaseName + "_login";
}

PrepareResult prepareRun(const RunRequest& req, RunSettings& settings, RunView& view) {
  if (!ChkCreateIds(req.Check1)) {
    view.showMessage(kNeedTablesMessage, MessageIcon::Information);
    return PrepareResult::Refused;
  }
  // The file is opened as the user chose it; only the texts that reach SQL are cleaned, and
  // the generators escape whatever they write between quotes or brackets.
  settings.SourcePath = req.sourcePath;
  if (req.mode) {
    settings.RunExec = *req.mode;
    settings.OutputExt = OutputExtFor(*req.mode);
  }
  std::string name = req.databaseName;
  std::string login = req.loginName;
  std::string password = req.loginPassword;
  settings.NewDatabaseName = questStr(name);
  settings.NewLoginName = questStr(login);
  settings.NewLoginPassword = questStr(password);
  settings.SaPassword = trimBlanks(req.saPassword);
  settings.ServerPath = req.serverPath;
  // Direct mode copies the rows itself unless asked otherwise: a server without the Jet provider
  // (every server on Linux, any server on another machine) cannot open the file.
  settings.data_copy = req.dataCopy.value_or(
      settings.RunExec == ExecMode::Direct ? DataCopy::Rows : DataCopy::Server);
  settings.queries = req.queries.value_or(QueryMode::Translate);
  settings.tables = ChkCreateIds(req.Check1);
  settings.keys = ChkCreateIds(req.Check2);
  settings.data = ChkCreateIds(req.Check3);
  settings.views = ChkCreateIds(req.Check4);
  settings.unicode = ChkCreateIds(req.Check5);

  std::string cleanedPath = settings.SourcePath;
  const bool noSource = questStr(cleanedPath).empty();
  if (!noSource && settings.NewDatabaseName.empty()) {
    std::string stem = fileStem(settings.SourcePath);
    settings.NewDatabaseName = questStr(stem);
  }
  if (lowerAscii(settings.NewLoginName) == "sa") {
    view.showMessage(kLoginSaMessage, MessageIcon::Exclamation);
    return PrepareResult::Refused;
  }
  if (isSystemDatabase(settings.NewDatabaseName)) {
    view.showMessage(settings.NewDatabaseName + kSystemDatabaseSuffix, MessageIcon::Exclamation);
    return PrepareResult::Refused;
  }
  // These values go into statements, comments, the log and the terminal: a line break would end
  // the line they stand on, an escape sequence would drive the user's terminal.
  if (hasControlChar(settings.NewDatabaseName) || hasControlChar(settings.NewLoginName) ||
      hasControlChar(settings.NewLoginPassword) || hasControlChar(settings.SaPassword)) {
    view.showMessage(kLineBreakMessage, MessageIcon::Exclamation);
    return PrepareResult::Refused;
  }
  if (settings.data && settings.data_copy == DataCopy::Server) {
    const std::string problem = dataCopyPathProblem(
        settings.ServerPath.empty() ? settings.SourcePath : settings.ServerPath);
    if (!problem.empty()) {
      view.showMessage(problem, MessageIcon::Exclamation);
      return PrepareResult::Refused;
    }
  }
  if (noSource) {
    return PrepareResult::NoSource;
  }
  return PrepareResult::Ready;
}

}  // namespace lumbrel
