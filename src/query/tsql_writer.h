#pragma once

#include <map>
#include <string>
#include <vector>

#include "query/jet_ast.h"
#include "source/catalogue.h"

// The T-SQL (SQL Server 2000) text of a parsed and resolved Jet statement: the body of the view,
// function or procedure that carries the query, without CREATE … AS. Every name is bracketed in
// its stored case; every Jet-only construct is rewritten by its rule (jet_rules.h, JET-SQL.md)
// or refused with Untranslatable naming it.
namespace lumbrel::query {

struct WriteOptions {
  // The T-SQL name ("@OrderID") of each parameter, by its Jet name (ResolvedParameter::name) in
  // lower case.
  std::map<std::string, std::string> parameters;
  // The stored queries that become functions (they ask for parameters), by their lowered
  // names, each with the Jet names of its parameters in order: a FROM that reads one calls it
  // with the caller's parameters of the same names.
  std::map<std::string, std::vector<std::string>> function_sources;
};

// Throws Untranslatable for a construct that has no sound T-SQL 2000 form.
std::string writeTsql(const Catalogue& catalogue, const Statement& statement,
                      const WriteOptions& options);

}  // namespace lumbrel::query
