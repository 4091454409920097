#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A stored query as MSysQueries holds it, and the SQL text and result columns that Jet gives it.
namespace lumbrel {

// One MSysQueries row of a query, in stored order.
struct QueryRow {
  int attribute = 0;
  std::optional<std::string> name1;
  std::optional<std::string> name2;
  std::optional<std::string> expression;
  long flag = 0;
};

// MSysQueries attribute numbers.
namespace query_attr {
inline constexpr int kKind = 1;
inline constexpr int kParameter = 2;
inline constexpr int kOptions = 3;
inline constexpr int kInput = 5;
inline constexpr int kColumn = 6;
inline constexpr int kJoin = 7;
inline constexpr int kWhere = 8;
inline constexpr int kGroupBy = 9;
inline constexpr int kHaving = 10;
inline constexpr int kOrderBy = 11;
}  // namespace query_attr

// The kind flag of a select query.
inline constexpr long kSelectQueryKind = 1;

// True for a select query that asks for no parameter.
bool isPlainSelect(const std::vector<QueryRow>& rows);

// The query's SQL as Jet writes it: clauses on their own lines joined by CR LF, ";" and CR LF
// after the last.
std::string jetSelectSql(const std::vector<QueryRow>& rows);

// Columns of an input (a table or another query) by its name; empty when unknown.
using ColumnLookup = std::function<std::vector<std::string>(const std::string&)>;

// The result column names in order: aliases, plain column names, "Expr1000"... for unnamed
// expressions, and "table.column" where two result columns would otherwise share a name.
std::vector<std::string> jetResultColumns(const std::vector<QueryRow>& rows,
                                          const ColumnLookup& columns_of);

// The name as Jet writes it in SQL: in brackets when it holds anything but letters, digits and
// "_", or starts with a digit. A "]" inside (Access allows none; another program's file may hold
// one) is doubled, so that the bracket ends where the name does.
std::string jetName(const std::string& name);

}  // namespace lumbrel
