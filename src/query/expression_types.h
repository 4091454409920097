#pragma once

#include <string_view>
#include <vector>

#include "query/jet_ast.h"

// The type Jet's expression service gives an expression from the types of its parts (VBA's
// rules: Integer and Single widen to Double with a Long, Currency with a float gives Double, "/"
// gives Double, "\" and Mod integers, "&" text, comparisons Boolean).
namespace lumbrel::query {

ValueType literalType(const Literal& literal);
ValueType unaryType(UnaryOp op, ValueType operand);
ValueType binaryType(BinaryOp op, ValueType left, ValueType right);
// The type of a function's result from its name (any case) and its arguments' types; Unknown for
// a function Jet does not know (a VBA function of the file).
ValueType functionType(std::string_view written, const std::vector<ValueType>& args);
// Whether the function is an aggregate of a totals query (Sum, Count, …, First, Last).
bool isAggregateFunction(std::string_view name);
// The type of a value that is one of several (IIf's branches, a union's columns): the same type,
// the wider number, the other when one is Null; Unknown when they differ otherwise.
ValueType commonType(ValueType a, ValueType b);
bool isNumericType(ValueType type);

}  // namespace lumbrel::query
