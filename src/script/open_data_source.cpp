#include <string>
#include <string_view>

#include "common/quoting.h"
#include "common/text_writer.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "source/catalogue_size.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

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
  {
    TextWriter w(out, 2 * cols.size() + 2 * table.size() + source.size() + 128);
    auto sql = [&](std::string_view piece) {
      if (asp) {
        w += doubleDoubleQuotes(piece);
      } else {
        w += piece;
      }
    };
    auto nextLine = [&] {
      w += asp ? "\" & _"sv : ""sv;
      w += kCrLf;
      w += asp ? " \""sv : " "sv;
    };
    sql("INSERT INTO [dbo]."sv);
    sql(table);
    sql(" ("sv);
    sql(cols);
    sql(") "sv);
    nextLine();
    sql("SELECT "sv);
    sql(cols);
    sql(" "sv);
    nextLine();
    sql("FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\""sv);
    sql(source);
    sql("\"')..."sv);
    sql(table);
  }
  return out;
}

// A finished statement as it goes into the text, and the line break after it: with its separator
// in the script, as a call in the page, bare in direct mode.
void appendFinished(TextWriter& out, ExecMode exec, std::string_view s, bool lastOfTable) {
  switch (exec) {
    case ExecMode::Script:
      out += s;
      out += "\r\n go \r\n"sv;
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

// Whether GetAutoincrementCoulmnT names a column: the first auto-increment one, by its name.
bool hasAutoIncrement(const Table& table) {
  for (const Column& column : table.columns) {
    if (column.auto_increment) {
      return !column.name.empty();
    }
  }
  return false;
}

// A statement as it stands in the text: a string literal in the page, itself elsewhere.
void appendStatement(TextWriter& out, ExecMode exec, const std::string& statement,
                     bool lastOfTable) {
  if (exec == ExecMode::Asp) {
    appendFinished(out, exec, literal(exec, statement), lastOfTable);
  } else {
    appendFinished(out, exec, statement, lastOfTable);
  }
}

std::string identitySwitch(const std::string& tablename, std::string_view state) {
  std::string out;
  out.reserve(32 + tablename.size());
  out += "SET IDENTITY_INSERT [dbo].";
  appendBracket(out, tablename);
  out += state;
  return out;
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

}  // namespace

std::string CreateOpenDataSource(RunContext& ctx, const std::string& DB_Name, ExecMode exec) {
  const std::string CRLF(kCrLf);
  const std::string comment = exec == ExecMode::Asp ? "'" : "--";
  // The path as the server opens the file, which may differ from where this tool reads it.
  const std::string& path = ctx.settings.ServerPath.empty() ? DB_Name : ctx.settings.ServerPath;
  const bool direct = exec == ExecMode::Direct;

  // The path stands in double quotes in the provider string, which stands in single quotes.
  const std::string source = doubleQuotes(doubleDoubleQuotes(path));

  ctx.view.setProgressWidth(0);
  std::size_t expected = 0;
  if (!direct) {
    // Room for every table's statements, so that a large file's text is not copied as it grows.
    const CatalogueSize n = catalogueSize(ctx.catalogue);
    expected = (384 + source.size()) * n.tables + 6 * n.table_name_bytes + 8 * n.columns +
               2 * n.column_name_bytes;
  }
  std::string result;
  TextWriter out(result, expected);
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
      ctx.view.appendLog(shown + "失败:" + e.what() + CRLF);
    }
  };

  std::string shown;
  for (const Table& table : ctx.catalogue.tables) {
    const std::string& t = table.name;
    // The table of that name as the questions find it (the first, should two share a name).
    const Table& named = findTable(ctx.catalogue, t);
    const std::string cols = GetColumnStr(named);
    if (cols.empty()) {
      continue;
    }
    out += comment;
    out += '[';
    // As commentText has it: a control character would end the comment line.
    for (const char c : t) {
      out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    out += "]:\r\n"sv;

    const bool identity = hasAutoIncrement(named);
    if (identity) {
      const std::string on = identitySwitch(t, " ON");
      if (direct) {
        executeSwitch("开启表[" + t + "]的标识列插入", on);
      }
      appendStatement(out, exec, on, false);
    }

    const std::string copy = dataCopy(exec, t, cols, source);
    shown.clear();
    shown += "创建导入表 [dbo].[";
    shown += t;
    shown += ']';
    if (exec == ExecMode::Script) {
      shown += "的Sql脚本";
      ctx.view.setStatus(shown);
    } else if (exec == ExecMode::Asp) {
      ctx.view.setStatus(shown + "的Asp脚本");
    } else {
      ctx.view.setStatus("正在导入表[" + t + "]的数据......");
      if (copies < ctx.progress.LastTableIndex) {
        ctx.view.setProgressWidth(
            static_cast<int>(ctx.view.progressWidth() + ctx.progress.ProgressStep));
      }
      ++copies;
      copying = true;
      const CopyOutcome outcome = runCopy(ctx, t, copy);
      if (outcome == CopyOutcome::Cancelled) {
        // Dropping the text keeps the output free of a half-done transfer.
        ctx.view.appendLog("导入表[" + t + "]的数据失败!" + CRLF);
        return "";
      }
      ctx.view.appendLog((outcome == CopyOutcome::Done ? "导入表[" + t + "]的数据完成!"
                                                       : "导入表[" + t + "]的数据失败!") +
                         CRLF);
      directTarget(ctx).setCommandTimeout(kSettledTimeout);
    }
    appendFinished(out, exec, copy, false);

    if (identity) {
      const std::string off = identitySwitch(t, " Off");
      if (direct) {
        executeSwitch("关闭表[" + t + "]的标识列插入", off);
      }
      appendStatement(out, exec, off, true);
    }
  }
  out.finish();
  ctx.view.setProgressWidth(kFullProgress);
  return result;
}

}  // namespace lumbrel
