/*
 * Text helpers shared by the generators: VBScript string literals and ASP execute calls, comment
 * prefixes and table headings for each output mode, status lines, and access to the direct target
 * with logging. Direct mode gets no comment prefix and no heading.
 */
#include "script/generator_text.h"

#include <algorithm>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"

namespace lumbrel {

// Quotes are doubled; control characters, and "<" or ">" when asked, leave the literal as a chr
// call, so a tab becomes `" & chr(9) & "`.
std::string vbLiteral(std::string_view text, bool angleBrackets) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '"') {
      out += "\"\"";
    } else if (isControlChar(c) || (angleBrackets && (c == '<' || c == '>'))) {
      out += "\" & chr(" + std::to_string(static_cast<unsigned char>(c)) + ") & \"";
    } else {
      out += c;
    }
  }
  return out;
}

// lineBreaks hold the positions of CRLF pairs in sql, in ascending order; each closes the literal
// with a VBScript line continuation, and from skips the two bytes.
std::string aspCall(std::string_view sql, const std::vector<std::size_t>& lineBreaks) {
  std::string call = "CONN.execute(\"";
  std::size_t from = 0;
  for (const std::size_t end : lineBreaks) {
    call += vbLiteral(sql.substr(from, end - from), false);
    call += "\" & _";
    call += kCrLf;
    from = end + 2;
    // The blanks that indent a line stand before its literal.
    const std::size_t text = std::min(sql.find_first_not_of(' ', from), sql.size());
    call.append(sql.substr(from, text - from));
    call += '"';
    from = text;
  }
  call += vbLiteral(sql.substr(from), false);
  call += "\")";
  return call;
}

std::string_view commentPrefix(ExecMode exec) {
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

std::string tableHeading(ExecMode exec, std::string_view name) {
  if (exec == ExecMode::Direct) {
    return "";
  }
  // bracket(commentText(name)) written in one pass: a run writes one for every table, twice.
  const std::string_view prefix = commentPrefix(exec);
  // Of its exact size, so that a short one stays within the string's own room.
  std::string heading(prefix.size() + name.size() + 5 +
                          static_cast<std::size_t>(std::count(name.begin(), name.end(), ']')),
                      '\0');
  char* at = std::copy(prefix.begin(), prefix.end(), heading.data());
  *at++ = '[';
  for (const char c : name) {
    *at++ = isControlChar(c) ? ' ' : c;
    if (c == ']') {
      *at++ = ']';
    }
  }
  *at++ = ']';
  *at++ = ':';
  *at++ = '\r';
  *at++ = '\n';
  return heading;
}

std::string makingStatus(ExecMode exec, std::string_view what) {
  constexpr std::size_t kSuffixBytes = 16;  // "的Sql脚本" and "的Asp脚本" in UTF-8
  std::string status;
  status.reserve(what.size() + kSuffixBytes);
  status += what;
  addMakingSuffix(status, exec);
  return status;
}

void addMakingSuffix(std::string& what, ExecMode exec) {
  switch (exec) {
    case ExecMode::Script:
      what += "的Sql脚本";
      break;
    case ExecMode::Asp:
      what += "的Asp脚本";
      break;
    case ExecMode::Direct:
      break;
  }
}

void showRowsDone(RunContext& ctx, std::string_view status, const Table& table, std::int64_t done) {
  // The recorded count is shown only while it is not below done: done 120 with 100 recorded gives
  // "...... 120", with no "/100".
  const std::int64_t total = done <= table.recorded_rows ? table.recorded_rows : 0;
  std::string line;
  line.reserve(status.size() + 32);
  line += status;
  line += "...... ";
  line += std::to_string(done);
  if (total != 0) {
    line += '/';
    line += std::to_string(total);
  }
  ctx.view.setRowStatus(line, {.table = table.name, .done = done, .total = total});
}

// Every direct execution goes through here, so a run without a connection fails with this message
// rather than dereferencing null.
TargetConnection& directTarget(RunContext& ctx) {
  if (ctx.target == nullptr) {
    throw LumbrelError("直接导入需要先连接 SQL Server,但连接没有打开。");
  }
  return *ctx.target;
}

void executeLogged(RunContext& ctx, const std::string& statement, std::string_view logLine) {
  directTarget(ctx).execute(statement);
  ctx.view.appendLog(std::string(logLine) + kCrLf);
}

// visibleText is applied once and the same text goes to both the status line and the log.
void reportProblem(RunContext& ctx, const std::string& text) {
  const std::string shown = visibleText(text);
  ctx.view.setStatus(shown);
  ctx.view.appendLog(shown + kCrLf);
}

}  // namespace lumbrel
