#include <algorithm>
#include <string>
#include <vector>

#include "script/generator_text.h"
#include "script/generators.h"
#include "script/sql_text.h"
#include "script/table_columns.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

std::vector<const Column*> inOrdinalOrder(const Table& table) {
  std::vector<const Column*> columns;
  columns.reserve(table.columns.size());
  for (const Column& column : table.columns) {
    columns.push_back(&column);
  }
  const auto byOrdinal = [](const Column* a, const Column* b) { return a->ordinal < b->ordinal; };
  // A catalogue read from a file is in ordinal order already; sorting it would still set memory
  // aside and move every column.
  if (!std::is_sorted(columns.begin(), columns.end(), byOrdinal)) {
    std::stable_sort(columns.begin(), columns.end(), byOrdinal);
  }
  return columns;
}

}  // namespace

std::string nullStr(const Catalogue& cat, bool IS_NULLABLE, const std::string& tablename,
                    const std::string& columnName) {
  return IS_NULLABLE && getPrimaryKey(cat, tablename, columnName).empty() ? " null " : " not null ";
}

std::string CreatTableSql(RunContext& ctx, const std::string& tablename, ExecMode exec) {
  const Table* table = lookupTable(ctx.catalogue, tablename);
  if (table == nullptr) {
    return "";
  }
  if (table->columns.empty()) {
    reportProblem(ctx, "表 [dbo].[" + tablename + "] 没有列,无法创建,已跳过");
    return "";
  }
  const bool asp = exec == ExecMode::Asp;
  // In the page every line of the statement is a string literal of its own.
  const std::string Q = asp ? "\"" : "";
  const std::string K = asp ? "\" & _" : "";
  const std::string CRLF(kCrLf);

  const std::string A = GetAutoincrementCoulmnT(ctx.catalogue, tablename);
  // Appended piece by piece: a thousand tables make hundreds of kilobytes of these statements.
  std::string S = "CREATE TABLE [dbo].";
  appendLiteral(S, exec, bracket(tablename));
  S += " (";
  S += K;
  S += CRLF;
  bool first = true;
  // Walked in ordinal order; every column is written, so the data copy finds them all.
  for (const Column* column : inOrdinalOrder(*table)) {
    if (!first) {
      S += ',';
      S += K;
      S += CRLF;
    }
    first = false;
    if (!A.empty() && column->name == A) {
      S += "    ";
      S += Q;
      appendLiteral(S, exec, bracket(A));
      S += " integer IDENTITY (1,";
      S += std::to_string(GetIncrement(ctx.catalogue, tablename, A));
      S += ") not null";
      continue;
    }
    const std::string type = datatypeStr(*column, ctx.settings.unicode);
    if (type.empty()) {
      reportProblem(ctx, "表 [dbo].[" + tablename + "] 的列 [" + column->name + "] 的类型(代码 " +
                             std::to_string(column->data_type) +
                             ")在 SQL Server 中没有对应的类型,该列写成了无类型");
    }
    const std::string defaultClause = defaultStr(column->data_type, column->default_text, exec);
    if (column->default_text && defaultClause.empty()) {
      reportProblem(ctx, "表 [dbo].[" + tablename + "] 的列 [" + column->name + "] 的默认值 " +
                             *column->default_text + " 不能写入 SQL Server,已省略该默认值");
    }
    S += "   ";
    S += Q;
    appendLiteral(S, exec, bracket(column->name));
    S += ' ';
    S += lowerAscii(type);
    S += defaultClause;
    S += nullStr(ctx.catalogue, column->nullable, tablename, column->name);
  }
  S += K;
  S += CRLF;
  S += "  ";
  S += Q;
  S += ") ON [Primary]";

  const std::string shown = "创建表 [dbo].[" + tablename + "]";
  switch (exec) {
    case ExecMode::Script:
      S += CRLF;
      S += " go";
      ctx.view.setStatus(shown + "的Sql脚本");
      break;
    case ExecMode::Asp:
      ctx.view.setStatus(shown + "的Asp脚本");
      S = aspCall(S);
      break;
    case ExecMode::Direct:
      ctx.view.setStatus(shown);
      directTarget(ctx).execute(S);
      ctx.view.appendLog(shown + " 完成" + CRLF);
      break;
  }
  S.insert(0, CRLF);
  return S;
}

}  // namespace lumbrel
