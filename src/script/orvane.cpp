#include "script/orvane.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "output/asp_page.h"
#include "script/connect_sql_db.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "script/run_parts.h"
#include "script/sql_text.h"
#include "source/catalogue_size.h"
#include "source/error.h"

namespace lumbrel {
namespace {

const std::string kCrLfText(kCrLf);
const std::string kGo = "\r\n go\r\n";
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

std::string commentPrefix(ExecMode exec) {
  switch (exec) {
    case ExecMode::Script:
      return "--";
    case ExecMode::Asp:
      return "'";
    case ExecMode::Direct:
      break;
  }
  return "";
}

// A table's heading comment. A line break in a name would end the comment and let the rest of
// the name be read as a statement, so it is written as a blank.
std::string heading(const std::string& prefix, const std::string& table) {
  std::string name = bracket(table);
  for (char& c : name) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return prefix + name + ":" + kCrLfText;
}

std::string addLoginSql(const RunSettings& s) {
  return "exec sp_addlogin '" + doubleQuotes(s.NewLoginName) + "','" +
         doubleQuotes(s.NewLoginPassword) + "','" + doubleQuotes(s.NewDatabaseName) + "'";
}

std::string addUserSql(const RunSettings& s) {
  return "exec sp_adduser '" + doubleQuotes(s.NewLoginName) + "','" + doubleQuotes(s.NewLoginName) +
         "','db_owner'";
}

// The database, login and user of a SQL script.
std::string scriptPrologue(const RunSettings& s) {
  const std::string db = bracket(s.NewDatabaseName);
  return "Create Database " + db + kGo + "use " + db + kGo + kCrLfText + addLoginSql(s) + kGo +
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
      s.NewDatabaseName + "';User ID='" + s.NewLoginName + "';Password='" + s.NewLoginPassword +
      "';CONNect Timeout=30\"";
  return kCrLfText + ruler + kCrLfText + credit + kCrLfText + ruler + kCrLfText + kCrLfText +
         kCrLfText + connection + kCrLfText + kCrLfText;
}

// The direct-mode run on the server up to the generators: connect to Master, create (or
// replace) the database, reconnect to it, create the login and the user. False on Cancel.
bool directPrologue(RunContext& ctx, bool& connected) {
  RunView& view = ctx.view;
  const RunSettings& s = ctx.settings;
  TargetConnection& target = *ctx.target;

  std::string caption = ConnectSQLDB(target, "Master", "sa", s.SaPassword);
  connected = true;
  view.setStatus(caption);
  view.setProgressWidth(kDirectConnected);
  if (target.returnsRow("select [name] from [master].[dbo].[sysdatabases] where [name]='" +
                        doubleQuotes(s.NewDatabaseName) + "'")) {
    if (!view.confirm(s.NewDatabaseName + "已经存在,要替换掉吗?", kOrvaneTitle)) {
      return false;
    }
    target.execute("drop Database " + bracket(s.NewDatabaseName));
  }
  view.setLog(caption);
  target.execute("Create Database " + bracket(s.NewDatabaseName));
  caption = "创建数据库 [" + s.NewDatabaseName + "] ";
  view.setStatus(caption);
  view.appendLog(caption + "完成" + kCrLfText);
  disConnectSQLDB(target);
  connected = false;
  view.setProgressWidth(kDirectCreated);

  caption = ConnectSQLDB(target, s.NewDatabaseName, "sa", s.SaPassword);
  connected = true;
  view.setStatus(caption);
  view.appendLog(caption + kCrLfText);

  view.setProgressWidth(kDirectLogin);
  caption = "创建数据库登陆 " + s.NewLoginName;
  view.setStatus(caption);
  if (!target.returnsRow("select * from master.dbo.syslogins where loginname = N'" +
                         doubleQuotes(s.NewLoginName) + "'")) {
    target.execute(addLoginSql(s));
    view.appendLog(caption + " 完成" + kCrLfText);
  } else {
    view.appendLog(caption + "已经存在,使用已存在的登陆和密码" + kCrLfText);
  }

  view.setProgressWidth(kDirectUser);
  caption = "添加数据库用户 " + s.NewLoginName;
  view.setStatus(caption);
  target.execute(addUserSql(s));
  view.appendLog(caption + " 完成" + kCrLfText);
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

// Part of a pass over the tables with a generator, tables [from, to) of the whole list: the bar
// grows after every table but the last of the list.
template <typename Generator>
void tableLoop(RunContext& ctx, const std::vector<std::string>& tables, std::size_t from,
               std::size_t to, const std::string& prefix, ExecMode exec, std::string& body,
               Generator generate) {
  for (std::size_t i = from; i < to; ++i) {
    body += heading(prefix, tables[i]);
    body += generate(ctx, tables[i], exec);
    body += kCrLfText;
    body += kCrLfText;
    if (i + 1 < tables.size()) {
      ctx.view.setProgressWidth(ctx.view.progressWidth() +
                                static_cast<int>(ctx.progress.ProgressStep));
    }
  }
}

// Room for the text a pass makes of one table, on the generous side.
std::size_t tableTextBytes(const Table& t) {
  std::size_t bytes = 160 + 4 * t.name.size();
  for (const Column& c : t.columns) {
    bytes += 64 + 2 * c.name.size() + (c.default_text ? 2 * c.default_text->size() : 0);
  }
  return bytes;
}

std::size_t indexTextBytes(const Table& t) {
  std::size_t bytes = 64 + 2 * t.name.size();
  for (const Index& i : t.indexes) {
    bytes += 160 + 2 * t.name.size() + 2 * i.name.size();
    for (const IndexColumn& k : i.columns) {
      bytes += 16 + 2 * k.name.size();
    }
  }
  return bytes;
}

// A pass over the tables as `chunks` parts of about equal size; `width` follows the bar.
// `textBytes` sizes a part's text from the catalogue's tables, which are in the list's order.
template <typename Generator>
void addTableLoop(std::vector<RunPart>& parts, const Catalogue& cat,
                  const std::vector<std::string>& tables, std::size_t chunks,
                  const std::string& prefix, ExecMode exec, Generator generate,
                  std::size_t (*textBytes)(const Table&), const ProgressState& progress,
                  int& width) {
  const std::size_t n = tables.size();
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t from = n * c / chunks;
    const std::size_t to = n * (c + 1) / chunks;
    if (from == to) {
      continue;
    }
    std::size_t bytes = 0;
    if (chunks > 1) {
      for (std::size_t i = from; i < to && i < cat.tables.size(); ++i) {
        bytes += textBytes(cat.tables[i]);
      }
    }
    parts.push_back(
        {[&tables, from, to, &prefix, exec, generate](RunContext& ctx, std::string& text) {
           tableLoop(ctx, tables, from, to, prefix, exec, text, generate);
         },
         width, progress, bytes});
    const std::size_t grown = std::min(to, n - 1) > from ? std::min(to, n - 1) - from : 0;
    width += static_cast<int>(grown * static_cast<std::size_t>(progress.ProgressStep));
  }
}

// Indexes the reader could not read are left out of the run. Say so where the indexes are
// written: in the status line and the log, and as a comment of the script or the page.
void reportUnreadIndexes(RunContext& ctx, const std::string& prefix, std::string& body) {
  for (const std::string& warning : ctx.catalogue.warnings) {
    if (!prefix.empty()) {
      body += prefix + commentText(warning) + kCrLfText;
    }
    reportProblem(ctx, warning);
  }
}

// Threads for the statements of a script or a page. Below a few hundred tables a second thread
// costs about what it saves.
unsigned partThreads(const RunContext& ctx, ExecMode exec, std::size_t tables) {
  constexpr std::size_t kTablesForTwo = 200;
  if (exec == ExecMode::Direct) {
    return 1;
  }
  if (ctx.threads != 0) {
    return ctx.threads;
  }
  return tables >= kTablesForTwo && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// Everything of a run after the empty-source question. False when the user cancelled.
bool generate(RunContext& ctx, const std::string& DB_Name, ExecMode exec,
              const std::vector<std::string>& tables, bool& connected) {
  RunView& view = ctx.view;
  const RunSettings& s = ctx.settings;
  view.setWindowHeight(kHeightGenerating);
  const std::string prefix = commentPrefix(exec);
  std::string body;
  if (exec != ExecMode::Direct) {
    body.reserve(scriptBytesHint(ctx.catalogue));
  }

  if (exec == ExecMode::Script) {
    body += scriptPrologue(s);
  } else if (exec == ExecMode::Direct) {
    if (ctx.target == nullptr) {
      throw LumbrelError("直接导入需要SQL Server连接,但没有可用的连接");
    }
    if (!directPrologue(ctx, connected)) {
      return false;
    }
  }

  // The statements, as parts that may be made side by side; each finds the bar and the progress
  // arithmetic as the parts before it leave them.
  const unsigned threads = partThreads(ctx, exec, tables.size());
  // Pieces small enough that the threads end close together.
  const std::size_t chunks = threads > 1 ? 2 * std::size_t{threads} : 1;
  std::vector<RunPart> parts;
  int width = view.progressWidth();
  ProgressState progress = ctx.progress;
  if (s.tables && !tables.empty()) {
    const long count = static_cast<long>(tables.size());
    progress.LastTableIndex = count - 1;
    progress.ProgressStep = progressStepFor(progressUnits(count, s.keys));
    parts.push_back({[](RunContext& c, std::string&) {
                       c.view.setProgressWidth(0);
                       c.view.setProgressVisible(true);
                     },
                     width, progress});
    width = 0;
    addTableLoop(parts, ctx.catalogue, tables, chunks, prefix, exec, CreatTableSql, tableTextBytes,
                 progress, width);
    if (s.keys) {
      parts.push_back(
          {[&prefix](RunContext& c, std::string& text) { reportUnreadIndexes(c, prefix, text); },
           width, progress});
      addTableLoop(parts, ctx.catalogue, tables, chunks, prefix, exec, CreatIndexSql,
                   indexTextBytes, progress, width);
    }
    parts.push_back({[](RunContext& c, std::string&) { c.view.setProgressWidth(kProgressFull); },
                     width, progress});
    width = kProgressFull;
    progress.ProgressStep = kProgressFull / count;
  }
  if (s.data && threads > 1) {
    // The data copy's bar is reset before it and filled after it.
    parts.push_back(
        {[](RunContext& c, std::string&) { c.view.setProgressWidth(0); }, width, progress});
    const std::size_t n = ctx.catalogue.tables.size();
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t from = n * c / chunks;
      const std::size_t to = n * (c + 1) / chunks;
      if (from < to) {
        parts.push_back({[&DB_Name, exec, from, to](RunContext& own, std::string& text) {
                           appendDataCopies(own, DB_Name, exec, from, to, text);
                         },
                         0, progress});
      }
    }
    parts.push_back(
        {[](RunContext& c, std::string&) { c.view.setProgressWidth(kProgressFull); }, 0, progress});
    width = kProgressFull;
  } else if (s.data) {
    parts.push_back({[&DB_Name, exec](RunContext& c, std::string& text) {
                       text += CreateOpenDataSource(c, DB_Name, exec);
                     },
                     width, progress});
    width = kProgressFull;
  }
  if (s.keys && !tables.empty()) {
    parts.push_back({[exec](RunContext& c, std::string& text) { text += CreatForeignSql(c, exec); },
                     width, progress});
  }
  if (s.views) {
    parts.push_back({[exec](RunContext& c, std::string& text) {
                       text += CreatViewSql(c, exec);
                       text += kCrLfText;
                     },
                     width, progress});
  }
  makeParts(ctx, parts, threads, body);
  ctx.progress = progress;

  switch (exec) {
    case ExecMode::Asp:
      body = escapeAngleBrackets(body) + "End SUB" + kCrLfText + kCrLfText;
      body =
          AspHeadStr(exec) + AspCONNobjstr(s, exec) + body + Add_aspExec(s) + kCrLfText + "%" + ">";
      view.setStatus(DB_Name + "的Asp升迁代码编写完成");
      break;
    case ExecMode::Script:
      body += scriptEpilogue(s);
      view.setStatus(DB_Name + "的SQL脚本编写完成");
      break;
    case ExecMode::Direct:
      disConnectSQLDB(*ctx.target);
      connected = false;
      view.appendLog(DB_Name + "导入SQL服务器完成" + kCrLfText);
      view.setStatus(DB_Name + "导入SQL服务器完成");
      break;
  }

  view.setProposedFileName(DB_Name + s.OutputExt);
  view.setSaveVisible(true);
  if (exec != ExecMode::Direct) {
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

std::string escapeAngleBrackets(const std::string& body) {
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

RunOutcome Orvane(RunContext& ctx, const std::string& DB_Name, ExecMode exec) {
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
    if (!generate(ctx, DB_Name, exec, tables, connected)) {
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

}  // namespace lumbrel
