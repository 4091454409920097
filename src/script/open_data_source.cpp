#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"
#include "common/text_writer.h"
#include "script/copy_prompts.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

constexpr int kSettledTimeout = 30;

// The three lines of a data copy, as SQL, written into `w` (emptied first); `lineBreaks`
// receives where its lines end. `source` is the file's path as it stands in the provider string.
void writeDataCopy(TextWriter& w, std::vector<std::size_t>& lineBreaks,
                   const std::string& tablename, const std::string& cols,
                   const std::string& source) {
  w.clear();
  lineBreaks.clear();
  w += "INSERT INTO [dbo]."sv;
  w.bracketed(tablename);
  w += " ("sv;
  w += cols;
  w += ") "sv;
  lineBreaks.push_back(w.size());
  w += kCrLf;
  w += " SELECT "sv;
  w += cols;
  w += " "sv;
  lineBreaks.push_back(w.size());
  w += kCrLf;
  w += " FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\""sv;
  w += source;
  w += "\"')..."sv;
  w.bracketed(tablename);
}

void writeIdentitySwitch(TextWriter& w, const std::string& tablename, std::string_view state) {
  w += "SET IDENTITY_INSERT [dbo]."sv;
  w.bracketed(tablename);
  w += state;
}

// Room for the copies of every table, so that the text is not copied each time it grows: the
// three statements of a table name it four times and list its columns twice.
std::size_t copiesBytesHint(const Catalogue& cat, const std::string& source) {
  constexpr std::size_t kFixedBytes = 320;  // keywords, separators and the heading's
  std::size_t bytes = 0;
  for (const Table& table : cat.tables) {
    bytes += kFixedBytes + source.size() + 4 * maxBracketedSize(table.name);
    for (const Column& column : table.columns) {
      bytes += 2 * (maxBracketedSize(column.name) + 1);
    }
  }
  return bytes;
}

// Jet holds dates back to the year 100; SQL Server's datetime starts on 1 January 1753, so a
// data copy of a table that holds an earlier one fails on the server. Said before the copies,
// naming the table, the column and how many values: in the status line and the log, and as a
// comment line of the script or page.
void reportEarlyDates(RunContext& ctx, ExecMode exec, TextWriter& out) {
  for (const Table& table : ctx.catalogue.tables) {
    for (const Column& column : table.columns) {
      if (column.early_dates <= 0) {
        continue;
      }
      const std::string message = "表 [dbo]." + commentText(bracket(table.name)) + " 的列 " +
                                  commentText(bracket(column.name)) + " 有 " +
                                  std::to_string(column.early_dates) +
                                  " 个早于 1753 年的日期,SQL Server 的 datetime 不能保存,"
                                  "该表的数据导入将会失败";
      if (exec != ExecMode::Direct) {
        out += commentPrefix(exec);
        out += message;
        out += kCrLf;
      }
      reportProblem(ctx, message);
    }
  }
}

}  // namespace

void startTableCopy(RunContext& ctx, const std::string& tablename, long& copies) {
  ctx.view.setStatus("正在导入表[" + tablename + "]的数据......");
  if (copies < ctx.progress.LastTableIndex) {
    ctx.view.setProgressWidth(
        static_cast<int>(ctx.view.progressWidth() + ctx.progress.ProgressStep));
  }
  ++copies;
}

CopyOutcome runTableCopy(RunContext& ctx, const std::string& tablename,
                         const std::function<void()>& copy, const std::function<void()>& settle) {
  TargetConnection& target = directTarget(ctx);
  for (;;) {
    std::string failure;
    bool timeout = false;
    try {
      copy();
      ctx.view.setStatus("导入表[" + tablename + "]的数据完成!");
      return CopyOutcome::Done;
    } catch (const TargetError& e) {
      failure = e.what();
      timeout = e.isTimeout();
    } catch (const SourceError& e) {
      failure = e.what();
    }
    if (settle) {
      settle();
    }
    Answer answer;
    if (timeout) {
      answer = ctx.view.askYesNoCancel("导入表的数据失败,执行导入表[" + tablename + "]执行超" +
                                       std::to_string(target.commandTimeout()) + "秒" + kCrLf +
                                       "要重试一次吗?");
    } else {
      answer = ctx.view.askOkCancel(std::string("导入表的数据失败,错误为:") + kCrLf + failure +
                                    kCrLf + "要继续吗?")
                   ? Answer::Ok
                   : Answer::Cancel;
    }
    if (answer == Answer::Yes) {
      target.setCommandTimeout(0);
      continue;
    }
    ctx.view.setStatus("导入表[" + tablename + "]的数据失败!");
    return answer == Answer::Cancel ? CopyOutcome::Cancelled : CopyOutcome::Failed;
  }
}

void appendCopyStatement(TextWriter& out, ExecMode exec, std::string_view sql, bool lastOfTable,
                         const std::vector<std::size_t>& lineBreaks) {
  switch (exec) {
    case ExecMode::Script:
      out += sql;
      out += kGoLine;
      out += " "sv;
      out += kCrLf;
      break;
    case ExecMode::Asp:
      out += aspCall(sql, lineBreaks);
      out += kCrLf;
      break;
    case ExecMode::Direct:
      out += sql;
      out += kCrLf;
      return;
  }
  if (lastOfTable) {
    out += kCrLf;
  }
  out += kCrLf;
}

std::string identitySwitch(const std::string& tablename, std::string_view state) {
  TextWriter w;
  writeIdentitySwitch(w, tablename, state);
  return w.take();
}

void refuseUnwritablePath(const std::string& path) {
  if (const std::string problem = dataCopyPathProblem(path); !problem.empty()) {
    throw LumbrelError(problem);
  }
}

std::string dataCopyPathProblem(const std::string& path) {
  if (!hasControlChar(path)) {
    return "";
  }
  return "Access 文件的路径 " + visibleText(path) +
         " 含控制字符(如换行符),不能写入导入数据的语句:请把文件移到不含这些字符的路径,"
         "或给出 SQL Server 看到的另一个路径";
}

namespace {

// The path as the server opens the file, which may differ from where this tool reads it; refused
// when it cannot stand in the statement.
const std::string& copyPath(const RunContext& ctx, const std::string& DB_Name) {
  const std::string& path = ctx.settings.ServerPath.empty() ? DB_Name : ctx.settings.ServerPath;
  refuseUnwritablePath(path);
  return path;
}

// The identity switch of the table, written into `statement` (emptied first).
std::string_view identityStatement(TextWriter& statement, const std::string& t,
                                   std::string_view state) {
  statement.clear();
  writeIdentitySwitch(statement, t, state);
  return statement.view();
}

// The status while the table's copy is written, made in `status`, whose room is kept.
void setCopyStatus(RunContext& ctx, ExecMode exec, const std::string& t, std::string& status) {
  status.assign("创建导入表 [dbo].[");
  status += t;
  status += ']';
  addMakingSuffix(status, exec);
  ctx.view.setStatus(status);
}

// Direct mode: runs the table's copy and logs how it went. False when the user cancelled the
// transfer.
bool copyDirect(RunContext& ctx, const std::string& t, std::string_view copy, long& copies) {
  startTableCopy(ctx, t, copies);
  const CopyOutcome outcome =
      runTableCopy(ctx, t, [&] { directTarget(ctx).execute(std::string(copy)); });
  if (outcome == CopyOutcome::Cancelled) {
    ctx.view.appendLog("导入表[" + t + "]的数据失败!" + kCrLf);
    return false;
  }
  ctx.view.appendLog((outcome == CopyOutcome::Done ? "导入表[" + t + "]的数据完成!"
                                                   : "导入表[" + t + "]的数据失败!") +
                     kCrLf);
  directTarget(ctx).setCommandTimeout(kSettledTimeout);
  return true;
}

// Hands on what a streaming run's copy text has gathered, once a piece's worth has.
void handOnWhenFull(RunContext& ctx, TextWriter& out) {
  if (ctx.spill && out.size() >= kHandOnBytes) {
    ctx.spill(out.view());
    out.clear();
  }
}

}  // namespace

std::string CreateOpenDataSource(RunContext& ctx, const std::string& DB_Name, ExecMode exec) {
  if (ctx.settings.data_copy == DataCopy::Rows) {
    return exec == ExecMode::Direct ? copyRowsDirect(ctx) : writeRowsInline(ctx, exec);
  }
  const std::string& path = copyPath(ctx, DB_Name);
  const bool direct = exec == ExecMode::Direct;
  // The path stands in double quotes in the provider string, which stands in single quotes.
  const std::string source = doubleSingleQuotes(doubleDoubleQuotes(path));
  ctx.view.setProgressWidth(0);
  TextWriter out;
  // Text handed on as it is made needs room for a piece of it only (and a table's more).
  if (!direct) {
    out.reserve(ctx.spill ? 2 * kHandOnBytes : copiesBytesHint(ctx.catalogue, source));
  }
  reportEarlyDates(ctx, exec, out);
  // Each statement is put together here, its room kept for the next table's.
  TextWriter statement;
  std::vector<std::size_t> lineBreaks;
  std::string status;
  long copies = 0;
  bool copying = false;

  // Once the first copy has been tried, a failing identity switch no longer ends the transfer:
  // it is logged and the transfer goes on.
  auto executeSwitch = [&](const std::string& shown, const std::string& statement) {
    ctx.view.setStatus(shown);
    try {
      directTarget(ctx).execute(statement);
    } catch (const TargetError& e) {
      if (!copying) {
        throw;
      }
      ctx.view.appendLog(shown + "失败:" + e.what() + kCrLf);
    }
  };

  for (const Table& table : ctx.catalogue.tables) {
    const std::string& t = table.name;
    // The table of that name as the questions find it (the first, should two share a name).
    const Table& named = findTable(ctx.catalogue, t);
    const std::string cols = GetColumnStr(named);
    if (cols.empty()) {
      continue;
    }
    out += tableHeading(exec, t);

    const Column* identityColumn = autoIncrementColumn(named);
    const bool identity = identityColumn != nullptr && !identityColumn->name.empty();
    if (identity) {
      const std::string_view on = identityStatement(statement, t, " ON");
      if (direct) {
        executeSwitch("开启表[" + t + "]的标识列插入", std::string(on));
      }
      appendCopyStatement(out, exec, on, false);
    }

    writeDataCopy(statement, lineBreaks, t, cols, source);
    const std::string_view copy = statement.view();
    if (!direct) {
      setCopyStatus(ctx, exec, t, status);
    } else {
      copying = true;
      if (!copyDirect(ctx, t, copy, copies)) {
        return "";  // dropping the text keeps the output free of a half-done transfer
      }
    }
    appendCopyStatement(out, exec, copy, false, lineBreaks);

    if (identity) {
      const std::string_view off = identityStatement(statement, t, " Off");
      if (direct) {
        executeSwitch("关闭表[" + t + "]的标识列插入", std::string(off));
      }
      appendCopyStatement(out, exec, off, true);
    }
    handOnWhenFull(ctx, out);
  }
  ctx.view.setProgressWidth(kProgressFull);
  return out.take();
}

}  // namespace lumbrel
