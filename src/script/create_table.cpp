#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/quoting.h"
#include "common/text.h"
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

std::string columnProblem(const Table& table, const Column& column, const std::string& what) {
  return "表 [dbo].[" + table.name + "] 的列 [" + column.name + "] " + what;
}

// The auto-increment column's line: an identity of the column's step.
void writeIdentityLine(TextWriter& w, const Table& table, const Column& column) {
  w += "    "sv;
  w.bracketed(column.name);
  w += " integer IDENTITY (1,"sv;
  w += std::to_string(GetIncrement(table, column.name));
  w += ") not null"sv;
}

// Any other column's line: its type, its default, its null clause. A type or default that SQL
// Server cannot take is left out and reported.
void writeColumnLine(RunContext& ctx, TextWriter& w, const Table& table, const Column& column) {
  w += "   "sv;
  w.bracketed(column.name);
  w += ' ';
  if (!writeLowerDatatype(w, column, ctx.settings.unicode)) {
    reportProblem(ctx, columnProblem(table, column,
                                     "的类型(代码 " + std::to_string(column.data_type) +
                                         ")在 SQL Server 中没有对应的类型,该列写成了无类型"));
  }
  if (column.default_text) {
    const std::string clause = defaultStr(column.data_type, column.default_text, ExecMode::Script);
    if (clause.empty()) {
      reportProblem(ctx, columnProblem(table, column,
                                       "的默认值 " + *column.default_text +
                                           " 不能写入 SQL Server,已省略该默认值"));
    }
    w += clause;
  }
  w += nullStr(table, column);
}

// The statement, one line per column, as SQL; `lineBreaks` receives where its lines end.
void writeCreateTable(RunContext& ctx, TextWriter& w, const Table& table,
                      std::vector<std::size_t>& lineBreaks) {
  const Column* identity = autoIncrementColumn(table);
  lineBreaks.reserve(table.columns.size() + 1);
  w += "CREATE TABLE [dbo]."sv;
  w.bracketed(table.name);
  w += " ("sv;
  bool first = true;
  // Walked in ordinal order; every column is written, so the data copy finds them all.
  for (const Column* column : inOrdinalOrder(table)) {
    if (!first) {
      w += ',';
    }
    lineBreaks.push_back(w.size());
    w += kCrLf;
    first = false;
    // The identity is the column of the first auto-increment column's name.
    if (identity != nullptr && !identity->name.empty() && column->name == identity->name) {
      writeIdentityLine(w, table, *column);
    } else {
      writeColumnLine(ctx, w, table, *column);
    }
  }
  lineBreaks.push_back(w.size());
  w += kCrLf;
  w += "  ) ON [Primary]"sv;
}

// Room for the usual statement and what stands around it, so that it is written without
// growing: a line of name, type, default and null clause per column.
std::size_t createTableBytes(const Table& table) {
  constexpr std::size_t kStatementBytes = 64;
  constexpr std::size_t kColumnBytes = 40;
  std::size_t bytes = kStatementBytes + maxBracketedSize(table.name);
  for (const Column& column : table.columns) {
    bytes += kColumnBytes + maxBracketedSize(column.name) +
             (column.default_text ? column.default_text->size() : 0);
  }
  return bytes;
}

}  // namespace

std::string_view nullStr(const Table& table, const Column& column) {
  // A Yes/No value is never null in the source; a nullable bit makes an Access front end linked
  // to the table fail its updates.
  if (column.data_type == oledb::kBoolean) {
    return " not null "sv;
  }
  const std::string* key = primaryKeyOf(table, column.name);
  return column.nullable && (key == nullptr || key->empty()) ? " null "sv : " not null "sv;
}

std::string nullStr(const Catalogue& cat, bool IS_NULLABLE, const std::string& tablename,
                    const std::string& columnName) {
  Column column;
  column.name = columnName;
  column.nullable = IS_NULLABLE;
  return std::string(nullStr(findTable(cat, tablename), column));
}

std::string CreatTableSql(RunContext& ctx, const std::string& tablename, ExecMode exec) {
  const Table* table = tryFindTable(ctx.catalogue, tablename);
  if (table == nullptr) {
    return "";
  }
  if (table->columns.empty()) {
    reportProblem(ctx, "表 [dbo].[" + tablename + "] 没有列,无法创建,已跳过");
    return "";
  }
  const std::string shown = "创建表 [dbo].[" + tablename + "]";
  TextWriter w;
  w.reserve(createTableBytes(*table));
  std::vector<std::size_t> lineBreaks;
  if (exec == ExecMode::Script) {
    // The script's statement comes with its line break before it and its separator after it.
    w += kCrLf;
    writeCreateTable(ctx, w, *table, lineBreaks);
    w += kGoLine;
    ctx.view.setStatus(makingStatus(exec, shown));
    return w.take();
  }
  writeCreateTable(ctx, w, *table, lineBreaks);
  const std::string statement = w.take();
  ctx.view.setStatus(makingStatus(exec, shown));
  if (exec == ExecMode::Asp) {
    return kCrLf + aspCall(statement, lineBreaks);
  }
  executeLogged(ctx, statement, shown + " 完成");
  return kCrLf + statement;
}

}  // namespace lumbrel
