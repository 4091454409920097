#pragma once

#include <string>
#include <vector>

#include "query/jet_ast.h"
#include "query/tsql_writer.h"
#include "source/catalogue.h"

// The writer's pieces, shared by its files: tsql_writer.cpp (statements and clauses),
// tsql_expressions.cpp (operators, names, literals), tsql_functions.cpp (Jet's functions).
namespace lumbrel::query::detail {

// The type of an expression: the resolver's, else what a literal or a bound column says.
ValueType typeOf(const Expr& e);
bool numericType(ValueType t);
bool isIntegerType(ValueType t);
// A node that T-SQL can only write as a search condition (comparison, Like, And, …).
bool isPredicate(const Expr& e);
// The T-SQL aggregate of a Jet aggregate's lowered name ("stdev" → "STDEV").
std::string aggregateSql(const std::string& lowered);

class Writer {
 public:
  Writer(const Catalogue& catalogue, const Statement& statement, const WriteOptions& options)
      : catalogue_(catalogue), statement_(statement), options_(options) {}

  std::string statement();

  // An expression as a T-SQL value (a Jet Boolean result is -1, 0 or Null as in Jet).
  std::string value(const Expr& e);
  // As a T-SQL search condition (a Jet value is true when it is not 0).
  std::string predicate(const Expr& e);
  // As a number: a Yes/No column counts -1 for Yes, as in Jet.
  std::string number(const Expr& e);
  // As text for &, Null kept: numbers converted, types whose text form depends on the
  // Windows locale refused.
  std::string text(const Expr& e, const std::string& written);
  // A value rounded to a whole number as VBA rounds (half to even), as an expression of type
  // `type` ("int", "smallint", …) or of the operand's own type when `type` is empty.
  std::string halfEven(const Expr& e, const std::string& type);

  std::string query(const QueryExpr& q, bool named);

 private:
  std::string nameRef(const NameRef& n);
  std::string literal(const Literal& l, bool dateContext);
  std::string comparison(const Binary& b);
  std::string binary(const Binary& b, const Expr& whole);
  std::string unary(const Unary& u, const Expr& whole);
  std::string concat(const Expr& e);
  std::string like(const Like& l);
  std::string between(const Between& b);
  std::string inList(const InList& in);
  std::string logical(const Binary& b);
  std::string operand(const Expr& e, const Expr& other);
  std::string function(const FunctionCall& f);
  std::string anyFunction(const FunctionCall& f);
  std::string function2(const FunctionCall& f, const std::string& name);
  std::string textFunction(const FunctionCall& f, const std::string& name);
  std::string dateFunction(const FunctionCall& f, const std::string& name);
  std::string conversion(const FunctionCall& f, const std::string& name);
  std::string aggregate(const FunctionCall& f, const std::string& name);
  std::string format(const FunctionCall& f);
  std::string round(const FunctionCall& f);
  std::string arg(const FunctionCall& f, std::size_t i);
  std::string likePatternOf(const Expr& pattern, bool alike);

  std::string select(const SelectQuery& q, bool named);
  std::string selectList(const SelectQuery& q, bool named);
  std::string fromList(const std::vector<TableRefPtr>& from);
  std::string tableRef(const TableRef& t);
  std::string distinctRow(const SelectQuery& q);
  std::string unionQuery(const UnionQuery& u, bool named);
  std::string transform(const TransformQuery& t);
  std::string insert(const InsertStatement& s);
  std::string update(const UpdateStatement& s);
  std::string remove(const DeleteStatement& s);
  std::vector<std::string> outputNames(const SelectQuery& q);
  std::vector<std::string> sourceColumns(const std::string& range, const SelectQuery& q);
  std::string targetTable(const NameRef& target);

  const Catalogue& catalogue_;
  const Statement& statement_;
  const WriteOptions& options_;
  std::vector<const SelectQuery*> selects_;  // the SELECTs being written, innermost last
  std::string extra_columns_;                // a crosstab's pivot columns for its SELECT
};

}  // namespace lumbrel::query::detail
