#pragma once

#include <string>

#include "common/error.h"
#include "source/catalogue.h"

// The pieces of the view translation behind CreatViewSql (declared in script/generators.h),
// public so that they can be tested one by one.
namespace lumbrel {

// A stored query that cannot be turned into a view: no definition, or a "* from" whose result
// columns are unknown. CreatViewSql reports it and goes on with the next view.
class ViewNotDescribed : public LumbrelError {
 public:
  using LumbrelError::LumbrelError;
};

// A stored definition made into one line: carriage returns removed, line feeds made blanks, and
// its last character (the blank left by the final line break) dropped.
std::string cleanViewDefinition(const std::string& definition);

// The rewritten body of the view `viewName` whose cleaned text is `Str`: lower case, blanks
// collapsed, ";" made blanks, unaliased select-list counts aliased count_x, count_x2, ..., and
// "* from" expanded to the qualified column list where the result has one. Text between quotes
// passes unchanged. Throws ViewNotDescribed when "* from" needs columns the catalogue lacks.
std::string TransView(const Catalogue& catalogue, const std::string& viewName,
                      const std::string& Str);

// The explicit column list of the view's result ("[t].[c] as t_c" for each qualified column),
// "*" when no column is qualified, or an empty text when the result columns are unknown.
std::string GetviewColumnStr(const Catalogue& catalogue, const std::string& viewName);

}  // namespace lumbrel
