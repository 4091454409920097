#pragma once

#include <cstddef>
#include <string>

#include "common/error.h"
#include "query/jet_ast.h"
#include "source/catalogue.h"

// Jet SQL text → the tree of jet_ast.h.
namespace lumbrel::query {

// Text that is not a Jet SQL statement the parser knows. what() says what is wrong and where
// ("第 2 行第 14 列") for the user; offset() is the byte where it was found.
class ParseError : public LumbrelError {
 public:
  ParseError(const std::string& message, std::size_t offset, int line, int column);
  std::size_t offset() const { return offset_; }
  int line() const { return line_; }
  int column() const { return column_; }

 private:
  std::size_t offset_;
  int line_;
  int column_;
};

// One statement as Access stores it: keywords in any case, clauses on lines ending in CR LF,
// an optional ";" at the end. A leading CREATE, ALTER or DROP gives a NotJetSql body (data
// definition is not carried). Throws ParseError.
Statement parseJetSql(std::string text);

// The statement of a stored query. Pass-through and data-definition queries are not Jet SQL:
// their body is NotJetSql, saying so, and their text is kept but not parsed. Throws ParseError.
Statement parseStoredQuery(const Query& query);

}  // namespace lumbrel::query
