#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/jet_ast.h"
#include "source/catalogue.h"

// Binds the names of a parsed statement to the catalogue as Jet does (case-insensitively): FROM
// items to tables and stored queries, names to their columns, and every name that nothing defines
// to a parameter. Types every expression, so that the rules that depend on types can be applied.
// Fills the members of the tree marked "resolved".
//
// A name is looked for, in this order: a column of the FROM items of its own SELECT (qualified by
// the item's alias or name); an output alias of the same SELECT (in the SELECT list and ORDER BY
// only; elsewhere Jet asks for an alias as a parameter); a FROM item whose columns cannot be
// known (another file, a query that does not parse); the same in each enclosing SELECT of a
// subquery. Whatever is left, a Forms!/Reports! reference and `t.x` whose `t` is no FROM item
// included, is a parameter; a declaration gives it its type. A declared parameter of the same name
// as a column does not hide the column.
namespace lumbrel::query {

// A result column of a stored query, typed from the query's own expressions.
struct ResultColumn {
  std::string name;  // as Jet names it: alias, column name, "Expr1000", "table.column"
  ValueType type = ValueType::Unknown;
  // When the column is a table's column passed through: its OLE DB type and length.
  std::uint16_t data_type = 0;
  std::int64_t max_length = 0;
};

// Binds and types the statement in place; what cannot be bound is said in statement.problems.
// The stored queries it reads are resolved too (for their columns), each once, with a guard
// against queries that read each other.
void resolveStatement(Statement& statement, const Catalogue& catalogue);

// parseStoredQuery and resolveStatement. Throws ParseError.
Statement resolveQuery(const Catalogue& catalogue, const Query& query);

// The result columns of a stored query; empty when they cannot be known (a query that does not
// parse, a crosstab without IN, a pass-through query).
std::vector<ResultColumn> queryResultColumns(const Catalogue& catalogue, const Query& query);

ValueType valueTypeOf(const Column& column);
ValueType valueTypeOf(JetType type);

}  // namespace lumbrel::query
