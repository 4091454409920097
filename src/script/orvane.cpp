#include "script/orvane.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"
#include "script/asp_page.h"
#include "script/connect_sql_db.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "script/hostile_names.h"
#include "source/catalogue_size.h"

namespace lumbrel {
namespace {

const std::string kGo = std::string(kGoLine) + kCrLf;
constexpr int kDirectConnected = 1000;
constexpr int kDirectCreated = 2000;
constexpr int kDirectLogin = 3000;
constexpr int kDirectUser = 4000;

std::string emptySourceQuestion(ExecMode exec) {
  switch (exec) {
    case ExecMode::Script:
      return "没有找到表,要生成建空数据库的Sql脚本吗?";
    case ExecMode::Asp:
      return "没有找到表,要生成建空数据库的Asp脚本吗?";
    case ExecMode::Direct:
      break;
  }
  return "没有找到表,要创建一个空数据库吗?";
}

std::string addLoginSql(const RunSettings& s) {
  return "exec sp_addlogin " + sqlText(s.NewLoginName) + "," + sqlText(s.NewLoginPassword) + "," +
         sqlText(s.NewDatabaseName);
}

std::string addUserSql(const RunSettings& s) {
  return "exec sp_adduser " + sqlText(s.NewLoginName) + "," + sqlText(s.NewLoginName) +
         ",'db_owner'";
}

// The database, login and user of a SQL script.
std::string scriptPrologue(const RunSettings& s) {
  const std::string db = bracket(s.NewDatabaseName);
  return "Create Database " + db + kGo + "use " + db + kGo + kCrLf + addLoginSql(s) + kGo +
         addUserSql(s) + kGo;
}

// The comment block that closes a SQL script, with the connection string of the new login.
std::string scriptEpilogue(const RunSettings& s) {
  const std::string ruler = "--" + std::string(60, '=');
  const std::string credit = std::string("--由 Lumbrel ") + LUMBREL_VERSION +
                             " 编写: Access 数据库升迁到 SQL Server 的脚本";
  const std::string connection =
      "--连接字串:CONNstr=\"Provider=SQLOLEDB.1;Persist Security InFso=true;Data "
      "Source='(local)';Initial Catalog='" +
      commentText(s.NewDatabaseName) + "';User ID='" + commentText(s.NewLoginName) +
      "';Password='" + commentText(s.NewLoginPassword) + "';CONNect Timeout=30\"";
  return kCrLf + ruler + kCrLf + credit + kCrLf + ruler + kCrLf + kCrLf + kCrLf + connection +
         kCrLf + kCrLf;
}

// The direct-mode run on the server up to the generators: connect to Master, create (or
// replace) the database, reconnect to it, create the login and the user. False on Cancel.
bool directPrologue(RunContext& ctx, bool& connected) {
  RunView& view = ctx.view;
  const RunSettings& s = ctx.settings;
  TargetConnection& target = directTarget(ctx);

  std::string caption = ConnectSQLDB(target, "Master", "sa", s.SaPassword);
  connected = true;
  view.setStatus(caption);
  view.setProgressWidth(kDirectConnected);
  if (target.returnsRow("select [name] from [master].[dbo].[sysdatabases] where [name]=" +
                        sqlText(s.NewDatabaseName))) {
    if (!view.confirm(s.NewDatabaseName + "已经存在,要替换掉吗?", kOrvaneTitle)) {
      return false;
    }
    target.execute("drop Database " + bracket(s.NewDatabaseName));
  }
  view.setLog(caption);
  target.execute("Create Database " + bracket(s.NewDatabaseName));
  caption = "创建数据库 [" + s.NewDatabaseName + "] ";
  view.setStatus(caption);
  view.appendLog(caption + "完成" + kCrLf);
  disConnectSQLDB(target);
  connected = false;
  view.setProgressWidth(kDirectCreated);

  caption = ConnectSQLDB(target, s.NewDatabaseName, "sa", s.SaPassword);
  connected = true;
  view.setStatus(caption);
  view.appendLog(caption + kCrLf);

  view.setProgressWidth(kDirectLogin);
  caption = "创建数据库登陆 " + s.NewLoginName;
  view.setStatus(caption);
  if (!target.returnsRow("select * from master.dbo.syslogins where loginname = " +
                         sqlText(s.NewLoginName, true))) {
    target.execute(addLoginSql(s));
    view.appendLog(caption + " 完成" + kCrLf);
  } else {
    view.appendLog(caption + "已经存在,使用已存在的登陆和密码" + kCrLf);
  }

  view.setProgressWidth(kDirectUser);
  caption = "添加数据库用户 " + s.NewLoginName;
  view.setStatus(caption);
  target.execute(addUserSql(s));
  view.appendLog(caption + " 完成" + kCrLf);
  view.setProgressWidth(kProgressFull);
  return true;
}

// Room for the whole text of a run over the catalogue, on the generous side: a text that grows
// by doubling touches twice its size in fresh memory and copies itself a dozen times, while room
// reserved and never written costs nothing.
std::size_t scriptBytesHint(const Catalogue& cat) {
  const CatalogueSize n = catalogueSize(cat);
  constexpr std::size_t kNameRepeats = 8;  // a name recurs in several statements
  return 4096 + 512 * n.tables + 128 * n.columns + 160 * n.indexes + 8 * n.index_columns +
         320 * n.foreign_keys + 512 * n.views + 8 * n.view_columns +
         kNameRepeats * (n.table_name_bytes + n.column_name_bytes) +
         2 * (n.index_bytes + n.foreign_key_bytes + n.view_bytes + n.other_bytes);
}

// The text of a script or page run: held whole for the view, or handed to the run's sink as it
// is made (the page's body with its angle brackets already in their chr() forms).
class RunText {
 public:
  RunText(const RunContext& ctx, ExecMode exec)
      : sink_(exec == ExecMode::Direct ? nullptr : ctx.result), exec_(exec) {}
  std::string& body() { return body_; }
  bool streams() const { return sink_ != nullptr; }
  // Hands on what the body holds, when the text streams.
  void flush() {
    if (sink_ != nullptr && !body_.empty()) {
      put(body_);
      body_.clear();
    }
  }
  // A piece of the body, handed on at once (the body must have been flushed).
  void put(std::string_view piece) {
    if (exec_ == ExecMode::Asp) {
      sink_->write(escapeAngleBrackets(piece));
    } else {
      sink_->write(piece);
    }
  }
  // Text of the page around the body, handed on as it stands.
  void putAround(std::string_view text) { sink_->write(text); }

 private:
  ResultSink* sink_;
  ExecMode exec_;
  std::string body_;
};

// One pass over the tables with a generator, growing the bar after every table but the last.
template <typename Generator>
void tableLoop(RunContext& ctx, const std::vector<std::string>& tables, ExecMode exec,
               RunText& text, Generator generate) {
  std::string& body = text.body();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    body += tableHeading(exec, tables[i]);
    body += generate(ctx, tables[i], exec);
    body += "\r\n\r\n";
    if (body.size() >= kHandOnBytes) {
      text.flush();
    }
    if (i + 1 < tables.size()) {
      ctx.view.setProgressWidth(ctx.view.progressWidth() +
                                static_cast<int>(ctx.progress.ProgressStep));
    }
  }
}

// Indexes the reader could not read are left out of the run. Say so where the indexes are
// written: in the status line and the log, and as a comment of the script or the page.
void reportUnreadIndexes(RunContext& ctx, ExecMode exec, std::string& body) {
  for (const std::string& warning : ctx.catalogue.warnings) {
    if (exec != ExecMode::Direct) {
      body += std::string(commentPrefix(exec)) + commentText(warning) + kCrLf;
    }
    reportProblem(ctx, warning);
  }
}

// Objects left out for the control characters in their names: said where the tables are written,
// as comments of the script or the page and in the status line and the log.
void reportLeftOut(RunContext& ctx, ExecMode exec, const std::vector<std::string>& leftOut,
                   std::string& body) {
  for (const std::string& sentence : leftOut) {
    if (exec != ExecMode::Direct) {
      body += std::string(commentPrefix(exec)) + commentText(sentence) + kCrLf;
    }
    reportProblem(ctx, sentence);
  }
}

// Ends a generator's hand-on of its text however the generator ends.
class SpillScope {
 public:
  SpillScope(RunContext& ctx, std::function<void(std::string_view)> spill) : ctx_(ctx) {
    ctx_.spill = std::move(spill);
  }
  ~SpillScope() { ctx_.spill = nullptr; }
  SpillScope(const SpillScope&) = delete;
  SpillScope& operator=(const SpillScope&) = delete;

 private:
  RunContext& ctx_;
};

// The data copy. Rows written into a streaming text are handed on as they are written; the
// page's opening line of the copy goes ahead of the first of them.
std::string dataCopyText(RunContext& ctx, const std::string& DB_Name, ExecMode exec,
                         RunText& text) {
  bool opened = false;
  std::string copies;
  {
    SpillScope spilling(ctx, nullptr);
    if (text.streams()) {
      text.flush();
      ctx.spill = [&text, &opened, exec](std::string_view piece) {
        if (exec == ExecMode::Asp && !opened) {
          text.put(kAspDataImportOpening);
          opened = true;
        }
        text.put(piece);
      };
    }
    copies = CreateOpenDataSource(ctx, DB_Name, exec);
  }
  if (exec != ExecMode::Asp) {
    return copies;
  }
  return opened ? copies + kAspDataImportClosing : AspDataImport(copies);
}

// The end of the text and the status line that says the run is done.
void finishText(RunContext& ctx, const std::string& DB_Name, ExecMode exec, RunText& text,
                bool& connected) {
  RunView& view = ctx.view;
  const RunSettings& s = ctx.settings;
  std::string& body = text.body();
  // The path is the user's; shown, it is never more than one line of plain text.
  const std::string shownPath = visibleText(DB_Name);
  switch (exec) {
    case ExecMode::Asp:
      if (text.streams()) {
        text.flush();
        text.putAround(std::string("End SUB") + kCrLf + kCrLf + Add_aspExec(s) + kCrLf + "%>");
      } else {
        body = escapeAngleBrackets(body) + "End SUB" + kCrLf + kCrLf;
        body =
            AspHeadStr(exec) + AspCONNobjstr(s, exec) + body + Add_aspExec(s) + kCrLf + "%" + ">";
      }
      view.setStatus(shownPath + "的Asp升迁代码编写完成");
      break;
    case ExecMode::Script:
      body += scriptEpilogue(s);
      text.flush();
      view.setStatus(shownPath + "的SQL脚本编写完成");
      break;
    case ExecMode::Direct:
      disConnectSQLDB(*ctx.target);
      connected = false;
      view.appendLog(shownPath + "导入SQL服务器完成" + kCrLf);
      view.setStatus(shownPath + "导入SQL服务器完成");
      break;
  }
}

// Everything of a run after the empty-source question. False when the user cancelled.
bool generate(RunContext& ctx, const std::string& DB_Name, ExecMode exec,
              const std::vector<std::string>& tables, const std::vector<std::string>& leftOut,
              bool& connected) {
  RunView& view = ctx.view;
  const RunSettings& s = ctx.settings;
  view.setWindowHeight(kHeightGenerating);
  RunText text(ctx, exec);
  std::string& body = text.body();
  if (exec != ExecMode::Direct && !text.streams()) {
    body.reserve(scriptBytesHint(ctx.catalogue));
  }

  if (exec == ExecMode::Script) {
    body += scriptPrologue(s);
  } else if (exec == ExecMode::Direct) {
    if (!directPrologue(ctx, connected)) {
      return false;
    }
  } else if (text.streams()) {
    text.putAround(AspHeadStr(exec) + AspCONNobjstr(s, exec));
  }
  reportLeftOut(ctx, exec, leftOut, body);

  if (s.tables && !tables.empty()) {
    const long count = static_cast<long>(tables.size());
    ctx.progress.LastTableIndex = count - 1;
    ctx.progress.ProgressStep = progressStepFor(progressUnits(count, s.keys));
    view.setProgressWidth(0);
    view.setProgressVisible(true);
    tableLoop(ctx, tables, exec, text, CreatTableSql);
    text.flush();
    if (s.keys) {
      reportUnreadIndexes(ctx, exec, body);
      tableLoop(ctx, tables, exec, text, CreatIndexSql);
      text.flush();
    }
    view.setProgressWidth(kProgressFull);
    ctx.progress.ProgressStep = kProgressFull / count;
  }
  if (s.data) {
    body += dataCopyText(ctx, DB_Name, exec, text);
  }
  if (s.keys && !tables.empty()) {
    body += CreatForeignSql(ctx, exec);
  }
  if (s.views) {
    body += CreatViewSql(ctx, exec) + kCrLf;
  }
  finishText(ctx, DB_Name, exec, text, connected);

  view.setProposedFileName(DB_Name + s.OutputExt);
  view.setSaveVisible(true);
  if (exec != ExecMode::Direct && !text.streams()) {
    view.setLog(std::move(body));
  }
  view.setLogVisible(true);
  view.setWindowHeight(kHeightResult);
  return true;
}

// The error handler: the run ends with the failure's description, and no partial result.
void reportFailure(RunView& view, const std::string& what) {
  const std::string description = what.empty() ? "升迁过程中发生未知错误" : what;
  view.beep();
  view.setWindowHeight(kHeightError);
  view.setProgressVisible(false);
  view.setStatus(description);
  view.showMessage(description, MessageIcon::Exclamation);
}

// A connection left open by a cancelled or failed run is closed; a failure to close it adds
// nothing the user could act on.
void closeQuietly(RunContext& ctx, bool connected) {
  if (!connected || ctx.target == nullptr) {
    return;
  }
  try {
    disConnectSQLDB(*ctx.target);
  } catch (const std::exception&) {
  }
}

}  // namespace

long progressUnits(long tableCount, bool keys) {
  return keys ? tableCount * 2 : tableCount;
}

long progressStepFor(long units) {
  return units > 0 ? kProgressFull / units : 0;
}

std::string escapeAngleBrackets(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    if (c == '>') {
      out += "\" & chr(62) & \"";
    } else if (c == '<') {
      out += "\" & chr(60) & \"";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The run over the catalogue of `ctx`, the objects of `leftOut` already taken out of it.
RunOutcome orvaneRun(RunContext& ctx, const std::string& DB_Name, ExecMode exec,
                     const std::vector<std::string>& leftOut) {
  RunView& view = ctx.view;
  bool connected = false;
  try {
    view.setProgressWidth(0);
    view.setProgressVisible(true);
    view.setStatusVisible(true);
    view.setLogVisible(false);

    // The tables are carried as a list: a "|" in a name keeps the name whole.
    std::vector<std::string> tables;
    tables.reserve(ctx.catalogue.tables.size());
    for (const Table& t : ctx.catalogue.tables) {
      tables.push_back(t.name);
    }
    view.setWindowHeight(kHeightListed);
    view.setStatus("");
    if (tables.empty() && !view.confirm(emptySourceQuestion(exec), kOrvaneTitle)) {
      return RunOutcome::Cancelled;
    }
    if (!generate(ctx, DB_Name, exec, tables, leftOut, connected)) {
      closeQuietly(ctx, connected);
      return RunOutcome::Cancelled;
    }
    return RunOutcome::Done;
  } catch (const std::exception& e) {
    closeQuietly(ctx, connected);
    reportFailure(view, e.what());
    return RunOutcome::Failed;
  }
}

}  // namespace

RunOutcome Orvane(RunContext& ctx, const std::string& DB_Name, ExecMode exec) {
  // A file whose names hold control characters is run without those objects; the catalogue is
  // copied only then.
  if (!holdsControlNames(ctx.catalogue)) {
    return orvaneRun(ctx, DB_Name, exec, {});
  }
  Catalogue cleaned = ctx.catalogue;
  const std::vector<std::string> leftOut = leaveOutControlNames(cleaned);
  RunContext run{.catalogue = cleaned,
                 .settings = ctx.settings,
                 .view = ctx.view,
                 .target = ctx.target,
                 .rows = ctx.rows,
                 .rows_catalogue = &ctx.catalogue,
                 .progress = ctx.progress,
                 .result = ctx.result};
  const RunOutcome outcome = orvaneRun(run, DB_Name, exec, leftOut);
  ctx.progress = run.progress;
  return outcome;
}

}  // namespace lumbrel
