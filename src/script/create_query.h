#pragma once

#include <functional>
#include <string>
#include <vector>

#include "query/translate.h"
#include "script/exec_mode.h"
#include "script/run_context.h"
#include "source/catalogue.h"

// Every stored query of the file carried as the server object its translation makes (view,
// inline table-valued function or procedure), each after the objects it reads. CreatViewSql
// (script/generators.h) calls it when the run translates the queries.
namespace lumbrel {

// Turns a stored query into the object that carries it; query::translateQuery in a run, a fake
// in the tests.
using QueryTranslator = std::function<query::Translation(const Catalogue&, const Query&)>;

// A query in the order of creation, or left out with the reason why.
struct PlannedQuery {
  const Query* query = nullptr;
  query::Translation translation;
  std::string problem;  // empty when the object is to be created
};

// The queries in the order their objects are created: every object after the objects it uses,
// name order among the rest. Queries that cannot be created (no translation, a use of a query
// that is not created or of no stored query at all, a cycle of uses) come after the others, in
// name order, each with its problem.
std::vector<PlannedQuery> planQueries(const Catalogue& catalogue, const QueryTranslator& translate);

// The statement that creates the object, or its body for an object written as the view
// generator has always written views ("Create view [dbo].[n] As ...", by TransView).
std::string createStatement(const Catalogue& catalogue, const PlannedQuery& planned);

// The statements of every query in creation order, in the mode's form (script batches, page
// calls, or executed at once in direct mode with a log line each). A query that is not created,
// and in direct mode an object the server rejects, is named with its reason in the status line,
// the log and a comment line of the text; the objects that use it are not created either, and the
// run goes on.
std::string createQueryObjects(RunContext& ctx, ExecMode exec, const QueryTranslator& translate);

}  // namespace lumbrel
