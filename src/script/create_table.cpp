#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/quoting.h"
#include "common/text_writer.h"
#include "script/generator_text.h"
#include "script/generators.h"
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

std::string_view nullClause(const Table& table, const Column& column) {
  const std::string* key = primaryKeyOf(table, column.name);
  return column.nullable && (key == nullptr || key->empty()) ? " null "sv : " not null "sv;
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
  // Written piece by piece in place: a thousand tables make hundreds of kilobytes of these
  // statements. The script's statement starts with its line break; the others get theirs at the
  // end.
  std::string S;
  {
    TextWriter w(S, 128 + 2 * tablename.size() + 64 * table->columns.size());
    const auto name = [&](const std::string& text) {
      if (asp) {
        w += literal(exec, bracket(text));
      } else {
        w.bracketed(text);
      }
    };
    if (exec == ExecMode::Script) {
      w += CRLF;
    }
    w += "CREATE TABLE [dbo]."sv;
    name(tablename);
    w += " ("sv;
    w += K;
    w += CRLF;
    bool first = true;
    // Walked in ordinal order; every column is written, so the data copy finds them all.
    for (const Column* column : inOrdinalOrder(*table)) {
      if (!first) {
        w += ',';
        w += K;
        w += CRLF;
      }
      first = false;
      if (!A.empty() && column->name == A) {
        w += "    "sv;
        w += Q;
        name(A);
        w += " integer IDENTITY (1,"sv;
        w += std::to_string(GetIncrement(ctx.catalogue, tablename, A));
        w += ") not null"sv;
        continue;
      }
      w += "   "sv;
      w += Q;
      name(column->name);
      w += ' ';
      if (!writeLowerDatatype(w, *column, ctx.settings.unicode)) {
        reportProblem(ctx, "表 [dbo].[" + tablename + "] 的列 [" + column->name + "] 的类型(代码 " +
                               std::to_string(column->data_type) +
                               ")在 SQL Server 中没有对应的类型,该列写成了无类型");
      }
      if (column->default_text) {
        const std::string defaultClause = defaultStr(column->data_type, column->default_text, exec);
        if (defaultClause.empty()) {
          reportProblem(ctx, "表 [dbo].[" + tablename + "] 的列 [" + column->name + "] 的默认值 " +
                                 *column->default_text + " 不能写入 SQL Server,已省略该默认值");
        }
        w += defaultClause;
      }
      w += nullClause(*table, *column);
    }
    w += K;
    w += CRLF;
    w += "  "sv;
    w += Q;
    w += ") ON [Primary]"sv;
    if (exec == ExecMode::Script) {
      w += CRLF;
      w += " go"sv;
    }
  }

  std::string shown;
  shown.reserve(32 + tablename.size());
  shown += "创建表 [dbo].["sv;
  shown += tablename;
  shown += ']';
  switch (exec) {
    case ExecMode::Script:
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
