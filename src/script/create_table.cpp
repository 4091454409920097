#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "script/generator_text.h"
#include "script/generators.h"
#include "script/sql_text.h"
#include "script/table_columns.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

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

// The name of the first primary key holding the column, as getPrimaryKey gives it, asked of the
// table at hand instead of by name for every column.
const std::string* primaryKeyOf(const Table& table, const std::string& columnName) {
  for (const Index& index : table.indexes) {
    if (!index.primary_key) {
      continue;
    }
    for (const IndexColumn& column : index.columns) {
      if (column.name == columnName) {
        return &index.name;
      }
    }
  }
  return nullptr;
}

const char* nullClause(const Table& table, const Column& column) {
  const std::string* key = primaryKeyOf(table, column.name);
  return column.nullable && (key == nullptr || key->empty()) ? " null " : " not null ";
}

// The first auto-increment column, as GetAutoincrementCoulmnT names it.
const Column* autoIncrementColumn(const Table& table) {
  for (const Column& column : table.columns) {
    if (column.auto_increment) {
      return &column;
    }
  }
  return nullptr;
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
  const std::string_view Q = asp ? "\"" : "";
  const std::string_view K = asp ? "\" & _" : "";
  const std::string_view CRLF = kCrLf;

  const Column* identity = autoIncrementColumn(*table);
  const std::string A = identity != nullptr ? identity->name : std::string();
  // Appended piece by piece: a thousand tables make hundreds of kilobytes of these statements.
  // The script's statement starts with its line break; the others get theirs at the end.
  std::string S;
  S.reserve(128 + 2 * tablename.size() + 64 * table->columns.size());
  if (exec == ExecMode::Script) {
    S += CRLF;
  }
  S += "CREATE TABLE [dbo]."sv;
  if (asp) {
    appendLiteral(S, exec, bracket(tablename));
  } else {
    appendBracket(S, tablename);
  }
  S += " ("sv;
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
      S += "    "sv;
      S += Q;
      appendLiteral(S, exec, bracket(A));
      S += " integer IDENTITY (1,"sv;
      S += std::to_string(GetIncrement(ctx.catalogue, tablename, A));
      S += ") not null"sv;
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
    S += "   "sv;
    S += Q;
    if (asp) {
      appendLiteral(S, exec, bracket(column->name));
    } else {
      appendBracket(S, column->name);
    }
    S += ' ';
    const std::size_t typeAt = S.size();
    S += type;
    for (std::size_t i = typeAt; i < S.size(); ++i) {
      if (S[i] >= 'A' && S[i] <= 'Z') {
        S[i] = static_cast<char>(S[i] - 'A' + 'a');
      }
    }
    S += defaultClause;
    S += nullClause(*table, *column);
  }
  S += K;
  S += CRLF;
  S += "  "sv;
  S += Q;
  S += ") ON [Primary]"sv;

  std::string shown;
  shown.reserve(32 + tablename.size());
  shown += "创建表 [dbo].["sv;
  shown += tablename;
  shown += ']';
  switch (exec) {
    case ExecMode::Script:
      S += CRLF;
      S += " go"sv;
      shown += "的Sql脚本"sv;
      ctx.view.setStatus(shown);
      break;
    case ExecMode::Asp:
      ctx.view.setStatus(shown + "的Asp脚本");
      return std::string(CRLF) + aspCall(S);
    case ExecMode::Direct:
      ctx.view.setStatus(shown);
      directTarget(ctx).execute(S);
      ctx.view.appendLog(shown + " 完成" + std::string(CRLF));
      return std::string(CRLF) + S;
  }
  return S;
}

}  // namespace lumbrel
