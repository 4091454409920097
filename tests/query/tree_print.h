#pragma once

#include <string>

#include "query/jet_ast.h"

// A compact one-line form of a parsed statement or expression for tests: operators and clauses
// as (op a b) lists, names as written (brackets kept where they were written), literals with
// their marks ("…" or '…', #…#). Parentheses of the text are not shown: the nesting shows them.
namespace lumbrel::query::testing {

std::string printed(const Statement& statement);
std::string printed(const Expr& expr);

}  // namespace lumbrel::query::testing
