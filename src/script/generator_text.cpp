#include "script/generator_text.h"

#include <algorithm>

#include "common/error.h"
#include "common/quoting.h"
#include "source/schema_questions.h"

namespace lumbrel {

std::string literal(ExecMode exec, std::string_view sql) {
  return exec == ExecMode::Asp ? doubleDoubleQuotes(sql) : std::string(sql);
}

void appendLiteral(std::string& out, ExecMode exec, std::string_view sql) {
  if (exec == ExecMode::Asp) {
    out += doubleDoubleQuotes(sql);
  } else {
    out += sql;
  }
}

std::string aspCall(std::string_view literalStatement) {
  return "CONN.execute(\"" + std::string(literalStatement) + "\")";
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string commentText(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) {
      c = ' ';
    }
  }
  return out;
}

TargetConnection& directTarget(RunContext& ctx) {
  if (ctx.target == nullptr) {
    throw LumbrelError("直接导入需要先连接 SQL Server,但连接没有打开。");
  }
  return *ctx.target;
}

const Table* lookupTable(const Catalogue& cat, const std::string& tablename) {
  return tryFindTable(cat, tablename);
}

void reportProblem(RunContext& ctx, const std::string& text) {
  ctx.view.setStatus(text);
  ctx.view.appendLog(text + std::string(kCrLf));
}

}  // namespace lumbrel
