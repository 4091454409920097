#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "source/catalogue.h"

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

// The kind of a stored query from its MSysObjects Flags; nothing for a value Jet does not write.
std::optional<QueryKind> queryKindOf(long object_flags);

// The name by which the `inspect` listing gives a kind ("select", "make_table", ...), and back.
const char* queryKindName(QueryKind kind);
std::optional<QueryKind> queryKindNamed(const std::string& name);

// True for a select query that asks for no parameter.
bool isPlainSelect(const std::vector<QueryRow>& rows);

// The query's SQL as Jet writes it: clauses on their own lines joined by CR LF, ";" and CR LF
// after the last.
std::string jetSelectSql(const std::vector<QueryRow>& rows);

// The Jet type name of a parameter's type code (MSysQueries attribute 2, Flag): "DateTime",
// "Text", "Long", ...; "Value" for a parameter of no declared type.
std::string jetParameterType(long code);

// The parameters the query declares, in stored order, with their Jet type names.
std::vector<QueryParameter> jetQueryParameters(const std::vector<QueryRow>& rows);

// The SQL of a stored query of any kind as Access writes it: a PARAMETERS line when it declares
// parameters, then its statement (SELECT, TRANSFORM ... PIVOT, INSERT INTO, UPDATE ... SET,
// DELETE, SELECT ... INTO, the parts of a UNION), its clauses on lines of their own joined by
// CR LF, ";" and CR LF after the last. Pass-through and data-definition queries are the text as
// stored. `jet4`: a Text parameter is declared "Text ( 255 )", as Access 2000 and later write it.
std::string jetQuerySql(const std::vector<QueryRow>& rows, QueryKind kind, bool jet4);

// Columns of an input (a table or another query) by its name; empty when unknown.
using ColumnLookup = std::function<std::vector<std::string>(const std::string&)>;

// The result column names in order: aliases, plain column names, "Expr1000"... for unnamed
// expressions, and "table.column" where two result columns would otherwise share a name.
std::vector<std::string> jetResultColumns(const std::vector<QueryRow>& rows,
                                          const ColumnLookup& columns_of);

// The result column names of a union: those of its first SELECT.
std::vector<std::string> jetUnionColumns(const std::vector<QueryRow>& rows);

// The result column names of a crosstab: its row headings, then the values of its PIVOT ... IN
// list (none when the list is missing: the columns then come from the data).
std::vector<std::string> jetCrosstabColumns(const std::vector<QueryRow>& rows,
                                            const ColumnLookup& columns_of);

// The name as Jet writes it in SQL: in brackets when it holds anything but letters, digits and
// "_", or starts with a digit. A "]" inside (Access allows none; another program's file may hold
// one) is doubled, so that the bracket ends where the name does.
std::string jetName(const std::string& name);

}  // namespace lumbrel
