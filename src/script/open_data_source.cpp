#include <string>
#include <string_view>

#include "script/generator_text.h"
#include "script/generators.h"
#include "script/sql_text.h"
#include "source/error.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

constexpr int kFullProgress = 6375;
constexpr int kSettledTimeout = 30;

// The three lines of a data copy, as SQL; in the page each is a string literal of its own.
// `source` is the file's path as it stands in the provider string. Built piece by piece: the
// statement is written once per table, and a thousand tables make a megabyte of them.
std::string dataCopy(ExecMode exec, const std::string& tablename, const std::string& cols,
                     const std::string& source) {
  const bool asp = exec == ExecMode::Asp;
  const std::string table = bracket(tablename);
  std::string out;
  out.reserve(2 * cols.size() + 2 * table.size() + source.size() + 128);
  auto sql = [&](std::string_view piece) { appendLiteral(out, exec, piece); };
  auto nextLine = [&] {
    out += asp ? "\" & _" : "";
    out += kCrLf;
    out += asp ? " \"" : " ";
  };
  sql("INSERT INTO [dbo].");
  sql(table);
  sql(" (");
  sql(cols);
  sql(") ");
  nextLine();
  sql("SELECT ");
  sql(cols);
  sql(" ");
  nextLine();
  sql("FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"");
  sql(source);
  sql("\"')...");
  sql(table);
  return out;
}

// A finished statement as it goes into the text, and the line break after it: with its separator
// in the script, as a call in the page, bare in direct mode.
void appendFinished(std::string& out, ExecMode exec, std::string_view s, bool lastOfTable) {
  switch (exec) {
    case ExecMode::Script:
      out += s;
      out += kCrLf;
      out += " go ";
      out += kCrLf;
      break;
    case ExecMode::Asp:
      out += aspCall(s);
      out += kCrLf;
      break;
    case ExecMode::Direct:
      out += s;
      out += kCrLf;
      return;
  }
  if (lastOfTable) {
    out += kCrLf;
  }
  out += kCrLf;
}

enum class CopyOutcome { Done, Failed, Cancelled };

// Runs one table's data copy; a time-out may be retried once without a limit, any failure may
// be passed over or end the whole transfer.
CopyOutcome runCopy(RunContext& ctx, const std::string& tablename, const std::string& statement) {
  TargetConnection& target = directTarget(ctx);
  const std::string CRLF(kCrLf);
  for (;;) {
    try {
      target.execute(statement);
      ctx.view.setStatus("导入表[" + tablename + "]的数据完成!");
      return CopyOutcome::Done;
    } catch (const TargetError& e) {
      Answer answer;
      if (e.isTimeout()) {
        answer = ctx.view.askYesNoCancel("导入表的数据失败,执行导入表[" + tablename + "]执行超" +
                                         std::to_string(target.commandTimeout()) + "秒" + CRLF +
                                         "要重试一次吗?");
      } else {
        answer =
            ctx.view.askOkCancel("导入表的数据失败,错误为:" + CRLF + e.what() + CRLF + "要继续吗?")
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
}

// The provider string's view of the file: the path as the server opens it, which may differ
// from where this tool reads it, in double quotes inside single quotes.
std::string sourceText(const RunContext& ctx, const std::string& DB_Name) {
  const std::string& path = ctx.settings.ServerPath.empty() ? DB_Name : ctx.settings.ServerPath;
  return doubleQuotes(doubleDoubleQuotes(path));
}

// Room for the copies of tables [from, to), so that a large file's text is not copied as it
// grows.
std::size_t copyTextBytes(const Catalogue& cat, std::size_t from, std::size_t to,
                          std::size_t source_bytes) {
  std::size_t bytes = 0;
  for (std::size_t i = from; i < to && i < cat.tables.size(); ++i) {
    const Table& t = cat.tables[i];
    bytes += 384 + source_bytes + 6 * t.name.size();
    for (const Column& c : t.columns) {
      bytes += 8 + 2 * c.name.size();
    }
  }
  return bytes;
}

// How far a transfer has come.
struct Transfer {
  long copies = 0;
  // Once the first copy has been tried, a failing identity switch no longer ends the transfer:
  // it is logged and the transfer goes on.
  bool copying = false;
};

// One table's copy: its text appended to `result` and, in direct mode, run on the server.
// False when the user cancelled the transfer.
bool copyTable(RunContext& ctx, const Table& table, ExecMode exec, const std::string& source,
               Transfer& transfer, std::string& result) {
  const std::string CRLF(kCrLf);
  const bool direct = exec == ExecMode::Direct;
  const std::string& t = table.name;
  const std::string cols = GetColumnStr(ctx.catalogue, t);
  if (cols.empty()) {
    return true;
  }
  auto executeSwitch = [&](const std::string& shown, const std::string& statement) {
    ctx.view.setStatus(shown);
    try {
      directTarget(ctx).execute(statement);
    } catch (const TargetError& e) {
      if (!transfer.copying) {
        throw;
      }
      ctx.view.appendLog(shown + "失败:" + e.what() + CRLF);
    }
  };

  result += exec == ExecMode::Asp ? "'" : "--";
  result += '[';
  result += commentText(t);
  result += "]:";
  result += CRLF;

  const bool identity = !GetAutoincrementCoulmnT(ctx.catalogue, t).empty();
  if (identity) {
    const std::string on = "SET IDENTITY_INSERT [dbo]." + bracket(t) + " ON";
    if (direct) {
      executeSwitch("开启表[" + t + "]的标识列插入", on);
    }
    appendFinished(result, exec, literal(exec, on), false);
  }

  const std::string copy = dataCopy(exec, t, cols, source);
  const std::string shown = "创建导入表 [dbo].[" + t + "]";
  if (exec == ExecMode::Script) {
    ctx.view.setStatus(shown + "的Sql脚本");
  } else if (exec == ExecMode::Asp) {
    ctx.view.setStatus(shown + "的Asp脚本");
  } else {
    ctx.view.setStatus("正在导入表[" + t + "]的数据......");
    if (transfer.copies < ctx.progress.LastTableIndex) {
      ctx.view.setProgressWidth(
          static_cast<int>(ctx.view.progressWidth() + ctx.progress.ProgressStep));
    }
    ++transfer.copies;
    transfer.copying = true;
    const CopyOutcome outcome = runCopy(ctx, t, copy);
    if (outcome == CopyOutcome::Cancelled) {
      ctx.view.appendLog("导入表[" + t + "]的数据失败!" + CRLF);
      return false;
    }
    ctx.view.appendLog((outcome == CopyOutcome::Done ? "导入表[" + t + "]的数据完成!"
                                                     : "导入表[" + t + "]的数据失败!") +
                       CRLF);
    directTarget(ctx).setCommandTimeout(kSettledTimeout);
  }
  appendFinished(result, exec, copy, false);

  if (identity) {
    const std::string off = "SET IDENTITY_INSERT [dbo]." + bracket(t) + " Off";
    if (direct) {
      executeSwitch("关闭表[" + t + "]的标识列插入", off);
    }
    appendFinished(result, exec, literal(exec, off), true);
  }
  return true;
}

}  // namespace

std::string CreateOpenDataSource(RunContext& ctx, const std::string& DB_Name, ExecMode exec) {
  const std::string source = sourceText(ctx, DB_Name);
  ctx.view.setProgressWidth(0);
  std::string result;
  if (exec != ExecMode::Direct) {
    result.reserve(copyTextBytes(ctx.catalogue, 0, ctx.catalogue.tables.size(), source.size()));
  }
  Transfer transfer;
  for (const Table& table : ctx.catalogue.tables) {
    if (!copyTable(ctx, table, exec, source, transfer, result)) {
      // Dropping the text keeps the output free of a half-done transfer.
      return "";
    }
  }
  ctx.view.setProgressWidth(kFullProgress);
  return result;
}

void appendDataCopies(RunContext& ctx, const std::string& DB_Name, ExecMode exec, std::size_t from,
                      std::size_t to, std::string& text) {
  if (exec == ExecMode::Direct) {
    throw LumbrelError("直接导入的数据须按顺序逐表导入");
  }
  const std::string source = sourceText(ctx, DB_Name);
  text.reserve(text.size() + copyTextBytes(ctx.catalogue, from, to, source.size()));
  Transfer transfer;
  for (std::size_t i = from; i < to && i < ctx.catalogue.tables.size(); ++i) {
    copyTable(ctx, ctx.catalogue.tables[i], exec, source, transfer, text);
  }
}

}  // namespace lumbrel
