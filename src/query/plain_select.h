#pragma once

#include "query/jet_ast.h"

// Whether a resolved statement is a SELECT whose Jet text SQL Server reads the same way: the
// view generator's text path (lowered, blanks collapsed, "count(*)" and "* from" handled) then
// makes a valid view with Jet's meaning, and the query is written as views have always been.
namespace lumbrel::query {

// True for a SELECT of columns, numbers and + - * over numbers, with Sum/Min/Max/Count of
// columns, from tables and stored queries joined as T-SQL joins them, filtered by comparisons,
// And/Or/Not, Is Null and In lists, grouped by columns; every name a regular T-SQL identifier or
// bracketed, every result column named once. Anything Jet-only (DISTINCTROW, TOP, ORDER BY,
// text or date literals, Yes/No values, parameters, "!", functions, Like, Between, & …) makes it
// false.
bool isPlainSelect(const Statement& statement);

}  // namespace lumbrel::query
