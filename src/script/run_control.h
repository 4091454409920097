#pragma once

#include <optional>
#include <string>

#include "script/exec_mode.h"
#include "script/result_sink.h"
#include "script/run_outcome.h"
#include "script/run_settings.h"
#include "script/run_view.h"
#include "script/target_connection.h"

// Run control: whether a run request can start, the cleaning and checking of its settings,
// opening the source and calling the driver. It knows no window: the Qt window and lumbrel-cli
// both describe what their controls hold at the moment of the request as a RunRequest.
//
// The window's run request (Command2 or a change of GetInput) goes like this:
//
//   RunRequest req = ...;                  // Option1, Check1..Check5, Form1.Text1, Dialog.Text1..4
//   if (!SubmitStats(req)) {               // details incomplete for the mode
//     show the details dialog, not modal;
//     show its sa row (Label5, Text4) when Set_SubmitStats(req) is true;
//     return;
//   }
//   hide CmdSaveAs and Label1;
//   RunOutcome outcome = ExecuteTrans(req, settings, view, target);  // settings: kept by the
//   window unload the details dialog (after every outcome);
//
// ExecuteTrans shows its refusals through view.showMessage, runs Orvane (which reports through
// the same view) and closes the source. `target` is the connection for direct mode (ignored in
// the other modes). Failures never escape it: every outcome has been shown to the user.
namespace lumbrel {

// An option check box as the window holds it. It counts as on only when enabled and ticked.
struct OptionBox {
  bool enabled = true;
  bool ticked = true;
};

// What the two windows hold when a run is requested.
struct RunRequest {
  // The selected Option1 button; none selected keeps the previous mode of the settings.
  std::optional<ExecMode> mode = ExecMode::Script;
  OptionBox Check1;           // tables and their defaults
  OptionBox Check2;           // indexes, primary and foreign keys
  OptionBox Check3;           // data
  OptionBox Check4;           // views
  OptionBox Check5;           // Unicode text types
  std::string sourcePath;     // main window Text1: the .mdb file as the user chose it
  std::string databaseName;   // details dialog Text1
  std::string loginName;      // details dialog Text2
  std::string loginPassword;  // details dialog Text3
  std::string saPassword;     // details dialog Text4
  // The file's path as the SQL Server sees it, for the data copy; empty means sourcePath.
  std::string serverPath;
  // Who copies the data; unset leaves the mode's default.
  std::optional<DataCopy> dataCopy;
  // What becomes of the stored queries; unset translates them.
  std::optional<QueryMode> queries;
};

inline constexpr const char* kNeedTablesMessage = "必须选取表才能编写脚本或导入数据";
inline constexpr const char* kLoginSaMessage = "login名不能使用sa";
inline constexpr const char* kSystemDatabaseSuffix = "是系统库不能被使用";
inline constexpr const char* kLineBreakMessage = "数据库名、登陆名和密码不能含有换行符等控制字符";
inline constexpr const char* kOpenFailedPrefix = "数据库打开失败,错误为:";

// True when the box is enabled and ticked.
bool ChkCreateIds(const OptionBox& chkObj);

// Removes every "'", NUL and blank from Str, stores the result back and returns it.
std::string questStr(std::string& Str);

// Whether the details dialog holds what the mode needs: database name, login name and login
// password always, the sa password in direct mode too. Blanks count as text here.
bool SubmitStats(const RunRequest& req);

// Whether the details dialog shows its sa password row (Label5, Text4): in direct mode only.
bool Set_SubmitStats(const RunRequest& req);

// ".Sql", ".Asp" or ".Txt".
std::string OutputExtFor(ExecMode mode);

// The last component of a path (after its last "/" or "\"), up to its first ".".
// "D:\data\shop.v2.mdb" and "/data/shop.v2.mdb" give "shop".
std::string fileStem(const std::string& path);

// The details dialog's default database name for a source path: fileStem without the
// characters filterChar removes. "C:\x\Sales(2004).mdb" gives "Sales2004".
std::string defaultDatabaseName(const std::string& sourcePath);

// The details dialog's default login name for a database name.
std::string defaultLoginName(const std::string& databaseName);

// Steps 1 to 8 of ExecuteTrans: writes the settings of the request into `settings` and checks
// them, showing a refusal through the view. Ready means the source can be opened.
enum class PrepareResult { Ready, Refused, NoSource };
PrepareResult prepareRun(const RunRequest& req, RunSettings& settings, RunView& view);

// The whole request: prepareRun, open the source, Orvane, close the source. With `result`, the
// text of a script or page goes there as it is made instead of to the view; it is whole only
// when the outcome is Done.
RunOutcome ExecuteTrans(const RunRequest& req, RunSettings& settings, RunView& view,
                        TargetConnection* target, ResultSink* result = nullptr);

}  // namespace lumbrel
