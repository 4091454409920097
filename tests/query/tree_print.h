#pragma once

#include <string>
#include <vector>

#include "query/jet_ast.h"

// A compact one-line form of a parsed statement or expression for tests: operators and clauses
// as (op a b) lists, names as written (brackets kept where they were written), literals with
// their marks ("…" or '…', #…#). Parentheses of the text are not shown: the nesting shows them.
namespace lumbrel::query::testing {

std::string printed(const Statement& statement);
std::string printed(const Expr& expr);

// Every name of the statement, in every clause and subquery (FROM items, `t` of `t.*`, targets
// and columns of action queries included), in no particular order.
std::vector<const NameRef*> namesOf(const Statement& statement);

}  // namespace lumbrel::query::testing
