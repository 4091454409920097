/*
 * Computes the Jet/VBA result type of literals, unary and binary operators and function calls from
 * the types of their parts. binaryType dispatches by operator to arithmeticType, divideType,
 * integerDivideType or logicalType, and functionType normalises the name, tries special cases,
 * then a same-as-first-argument list, then a fixed table. Numeric widening goes through rank and
 * widerNumber, which commonType also uses, so changing that order changes operator typing and
 * branch merging together. Null passes through arithmetic, and Unknown marks what the rules cannot
 * decide.
 */
#include "query/expression_types.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.h"

namespace lumbrel::query {
namespace {

// Widening order of VBA's numeric types for + - *.
int rank(ValueType t) {
  // Rank 0 means not a number (Date, text, Null, Unknown, binary, Guid); isNumericType rests on
  // it. Boolean and Byte share rank 1.
  switch (t) {
    case ValueType::Boolean:
    case ValueType::Byte:
      return 1;
    case ValueType::Integer:
      return 2;
    case ValueType::Long:
      return 3;
    case ValueType::Single:
      return 4;
    case ValueType::Double:
      return 5;
    case ValueType::Currency:
      return 6;
    case ValueType::Decimal:
      return 7;
    default:
      return 0;
  }
}

bool isFloat(ValueType t) {
  return t == ValueType::Single || t == ValueType::Double;
}

bool isText(ValueType t) {
  return t == ValueType::Text || t == ValueType::Memo;
}

// + - * over two numbers, as VBA types them.
ValueType widerNumber(ValueType a, ValueType b) {
  if (a == ValueType::Boolean && b == ValueType::Boolean) {
    return ValueType::Integer;  // True + True is the Integer -2
  }
  if (a == ValueType::Decimal || b == ValueType::Decimal) {
    return ValueType::Decimal;
  }
  // Currency outranks Double and Single, so this case must come before the rank comparison.
  if ((a == ValueType::Currency && isFloat(b)) || (b == ValueType::Currency && isFloat(a))) {
    return ValueType::Double;
  }
  // By rank alone Long with Single would give Single.
  if ((a == ValueType::Long && b == ValueType::Single) ||
      (b == ValueType::Long && a == ValueType::Single)) {
    return ValueType::Double;
  }
  // Example: Integer + Long has ranks 2 and 3 and gives Long. On equal ranks the left type is
  // kept.
  ValueType wider = rank(a) >= rank(b) ? a : b;
  return wider == ValueType::Boolean ? ValueType::Integer : wider;
}

ValueType arithmeticType(BinaryOp op, ValueType l, ValueType r) {
  // Null is checked before Unknown, so Null + Unknown is Null.
  if (l == ValueType::Null || r == ValueType::Null) {
    return ValueType::Null;
  }
  if (l == ValueType::Unknown || r == ValueType::Unknown) {
    return ValueType::Unknown;
  }
  const bool date_l = l == ValueType::Date;
  const bool date_r = r == ValueType::Date;
  // Only Add keeps two texts as text; text with - or * falls through to the Double case below.
  if (op == BinaryOp::Add && isText(l) && isText(r)) {
    return ValueType::Text;
  }
  // Example: Date - Date is Double, Date * 2 is Double, while Date + 1, Date - 1 and Date + Text
  // are all Date.
  if (date_l || date_r) {
    if (op == BinaryOp::Subtract && date_l && date_r) {
      return ValueType::Double;  // days between two dates
    }
    return op == BinaryOp::Multiply ? ValueType::Double : ValueType::Date;
  }
  if (isText(l) || isText(r)) {
    return ValueType::Double;  // text is converted to a number
  }
  // Binary, LongBinary and Guid operands end here as Unknown.
  if (rank(l) == 0 || rank(r) == 0) {
    return ValueType::Unknown;
  }
  return widerNumber(l, r);
}

// There is no Unknown check here: any type outside the small set, Unknown included, gives Double.
// Example: Integer / Single is Single, Integer / Long is Double.
ValueType divideType(ValueType l, ValueType r) {
  if (l == ValueType::Null || r == ValueType::Null) {
    return ValueType::Null;
  }
  if (l == ValueType::Decimal || r == ValueType::Decimal) {
    return ValueType::Decimal;
  }
  auto small = [](ValueType t) {
    return t == ValueType::Byte || t == ValueType::Integer || t == ValueType::Boolean ||
           t == ValueType::Single;
  };
  return small(l) && small(r) ? ValueType::Single : ValueType::Double;
}

ValueType integerDivideType(ValueType l, ValueType r) {
  if (l == ValueType::Null || r == ValueType::Null) {
    return ValueType::Null;
  }
  if (l == ValueType::Byte && r == ValueType::Byte) {
    return ValueType::Byte;
  }
  auto narrow = [](ValueType t) {
    return t == ValueType::Byte || t == ValueType::Integer || t == ValueType::Boolean;
  };
  return narrow(l) && narrow(r) ? ValueType::Integer : ValueType::Long;
}

// And Or Xor Eqv Imp: logical on Booleans, bitwise on integers.
ValueType logicalType(ValueType l, ValueType r) {
  // A Boolean on either side makes the result Boolean. Two numbers go through integerDivideType,
  // so 1.5 And 2 (Double, Long) types as Long.
  const bool number_l = isNumericType(l) && l != ValueType::Boolean;
  const bool number_r = isNumericType(r) && r != ValueType::Boolean;
  if (number_l && number_r) {
    return integerDivideType(l, r);
  }
  return ValueType::Boolean;
}

struct FunctionResult {
  std::string_view name;
  ValueType type;  // Unknown: it depends on data (a domain aggregate's expression is a text)
};

// Functions whose result has the type of their first argument.
constexpr std::array<std::string_view, 9> kSameTypeAsArgument = {
    "min", "max", "first", "last", "cvar", "int", "fix", "abs", "round"};

// Functions whose result type is fixed.
constexpr auto kFunctions = std::to_array<FunctionResult>({
    {"count", ValueType::Long},
    {"stdev", ValueType::Double},
    {"stdevp", ValueType::Double},
    {"var", ValueType::Double},
    {"varp", ValueType::Double},
    {"ccur", ValueType::Currency},
    {"cdbl", ValueType::Double},
    {"csng", ValueType::Single},
    {"cint", ValueType::Integer},
    {"clng", ValueType::Long},
    {"cbyte", ValueType::Byte},
    {"cbool", ValueType::Boolean},
    {"cdate", ValueType::Date},
    {"cvdate", ValueType::Date},
    {"cstr", ValueType::Text},
    {"cdec", ValueType::Decimal},
    {"left", ValueType::Text},
    {"right", ValueType::Text},
    {"mid", ValueType::Text},
    {"trim", ValueType::Text},
    {"ltrim", ValueType::Text},
    {"rtrim", ValueType::Text},
    {"ucase", ValueType::Text},
    {"lcase", ValueType::Text},
    {"space", ValueType::Text},
    {"string", ValueType::Text},
    {"replace", ValueType::Text},
    {"chr", ValueType::Text},
    {"chrw", ValueType::Text},
    {"format", ValueType::Text},
    {"str", ValueType::Text},
    {"hex", ValueType::Text},
    {"oct", ValueType::Text},
    {"strconv", ValueType::Text},
    {"strreverse", ValueType::Text},
    {"monthname", ValueType::Text},
    {"weekdayname", ValueType::Text},
    {"formatcurrency", ValueType::Text},
    {"formatnumber", ValueType::Text},
    {"formatpercent", ValueType::Text},
    {"formatdatetime", ValueType::Text},
    {"len", ValueType::Long},
    {"instr", ValueType::Long},
    {"instrrev", ValueType::Long},
    {"asc", ValueType::Integer},
    {"ascw", ValueType::Integer},
    {"strcomp", ValueType::Integer},
    {"date", ValueType::Date},
    {"now", ValueType::Date},
    {"time", ValueType::Date},
    {"dateadd", ValueType::Date},
    {"dateserial", ValueType::Date},
    {"timeserial", ValueType::Date},
    {"datevalue", ValueType::Date},
    {"timevalue", ValueType::Date},
    {"year", ValueType::Integer},
    {"month", ValueType::Integer},
    {"day", ValueType::Integer},
    {"hour", ValueType::Integer},
    {"minute", ValueType::Integer},
    {"second", ValueType::Integer},
    {"weekday", ValueType::Integer},
    {"datepart", ValueType::Integer},
    {"datediff", ValueType::Long},
    {"sgn", ValueType::Integer},
    {"sqr", ValueType::Double},
    {"exp", ValueType::Double},
    {"log", ValueType::Double},
    {"sin", ValueType::Double},
    {"cos", ValueType::Double},
    {"tan", ValueType::Double},
    {"atn", ValueType::Double},
    {"rnd", ValueType::Single},
    {"val", ValueType::Double},
    {"isnull", ValueType::Boolean},
    {"isnumeric", ValueType::Boolean},
    {"isdate", ValueType::Boolean},
    {"isempty", ValueType::Boolean},
    {"dcount", ValueType::Long},
    {"davg", ValueType::Double},
    {"dstdev", ValueType::Double},
    {"dstdevp", ValueType::Double},
    {"dvar", ValueType::Double},
    {"dvarp", ValueType::Double},
    {"dsum", ValueType::Unknown},
    {"dlookup", ValueType::Unknown},
    {"dmin", ValueType::Unknown},
    {"dmax", ValueType::Unknown},
    {"dfirst", ValueType::Unknown},
    {"dlast", ValueType::Unknown},
});

// Sum widens integers to Long and sends floats and any other type to Double. Currency, Decimal,
// Null and Unknown are kept.
ValueType sumType(ValueType t) {
  switch (t) {
    case ValueType::Currency:
    case ValueType::Decimal:
    case ValueType::Null:
    case ValueType::Unknown:
      return t;
    case ValueType::Boolean:
    case ValueType::Byte:
    case ValueType::Integer:
    case ValueType::Long:
      return ValueType::Long;
    default:
      return ValueType::Double;
  }
}

// Folds commonType left to right. Once the result is Unknown it stays Unknown, since commonType
// never turns Unknown into another type.
ValueType choiceType(const std::vector<ValueType>& values) {
  if (values.empty()) {
    return ValueType::Unknown;
  }
  ValueType t = values.front();
  for (std::size_t i = 1; i < values.size(); ++i) {
    t = commonType(t, values[i]);
  }
  return t;
}

}  // namespace

bool isNumericType(ValueType type) {
  return rank(type) > 0;
}

// Text with Text is Text (the equal case comes first), while Text with Memo is Memo. Example:
// Integer with Double widens to Double, and Date with Text is Unknown.
ValueType commonType(ValueType a, ValueType b) {
  if (a == b) {
    return a;
  }
  if (a == ValueType::Null) {
    return b;
  }
  if (b == ValueType::Null) {
    return a;
  }
  if (isText(a) && isText(b)) {
    return ValueType::Memo;
  }
  if (isNumericType(a) && isNumericType(b)) {
    return widerNumber(a, b);
  }
  return ValueType::Unknown;
}

ValueType literalType(const Literal& literal) {
  switch (literal.kind) {
    case LiteralKind::Text:
      return ValueType::Text;
    case LiteralKind::Date:
      return ValueType::Date;
    case LiteralKind::Boolean:
      return ValueType::Boolean;
    case LiteralKind::Null:
      return ValueType::Null;
    case LiteralKind::Number:
      break;
  }
  // A point or an exponent makes a Double, anything else a Long. The '&' test stops the hex digit
  // E in a radix literal such as "&H1E" from counting as an exponent.
  if (literal.text.find_first_of(".eE") != std::string::npos && literal.text[0] != '&') {
    return ValueType::Double;
  }
  return ValueType::Long;
}

ValueType unaryType(UnaryOp op, ValueType operand) {
  if (op == UnaryOp::Not) {
    // Not on a non-Boolean number keeps the number's type. On anything else, including text and
    // Unknown, it gives Boolean.
    return isNumericType(operand) && operand != ValueType::Boolean ? operand : ValueType::Boolean;
  }
  // Negate and Plus turn a Boolean into Integer and leave every other type, Text and Date
  // included, unchanged.
  return operand == ValueType::Boolean ? ValueType::Integer : operand;
}

ValueType binaryType(BinaryOp op, ValueType left, ValueType right) {
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Subtract:
    case BinaryOp::Multiply:
      return arithmeticType(op, left, right);
    case BinaryOp::Divide:
      return divideType(left, right);
    case BinaryOp::IntDivide:
    case BinaryOp::Mod:
      return integerDivideType(left, right);
    // Power and Concat ignore their operands, so a Null operand still gives Double or Text here.
    case BinaryOp::Power:
      return ValueType::Double;
    case BinaryOp::Concat:
      return ValueType::Text;
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::Less:
    case BinaryOp::Greater:
    case BinaryOp::LessEqual:
    case BinaryOp::GreaterEqual:
      return ValueType::Boolean;
    case BinaryOp::And:
    case BinaryOp::Or:
    case BinaryOp::Xor:
    case BinaryOp::Eqv:
    case BinaryOp::Imp:
      return logicalType(left, right);
  }
  // Reached only for a value outside the listed enumerators.
  return ValueType::Unknown;
}

bool isAggregateFunction(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kAggregates = {
      "sum", "avg", "count", "min", "max", "first", "last", "stdev", "stdevp", "var", "varp"};
  // Compared without regard to ASCII case. A trailing '$' is not stripped here, unlike in
  // functionType.
  return std::any_of(kAggregates.begin(), kAggregates.end(),
                     [&](std::string_view a) { return equalsIgnoringAsciiCase(a, name); });
}

ValueType functionType(std::string_view written, const std::vector<ValueType>& args) {
  // Example: "LEFT$" becomes "left", so the String forms share the table entries of the plain
  // names.
  std::string name = lowerAscii(written);
  if (!name.empty() && name.back() == '$') {
    name.pop_back();  // Left$, Mid$, …: the String forms
  }
  // With no arguments, functions typed by their first argument give Unknown.
  const ValueType first = args.empty() ? ValueType::Unknown : args.front();
  if (name == "sum") {
    return sumType(first);
  }
  if (name == "avg") {
    // Any other argument type, Null and Unknown included, gives Double.
    return first == ValueType::Currency || first == ValueType::Decimal ? first : ValueType::Double;
  }
  if (name == "iif") {
    // The condition, argument 0, plays no part. Any argument count other than three gives Unknown.
    return args.size() == 3 ? commonType(args[1], args[2]) : ValueType::Unknown;
  }
  if (name == "nz") {
    // Only Unknown defers to the second argument: Nz(Null, 0) is Null, not Long.
    return first != ValueType::Unknown ? first : (args.size() > 1 ? args[1] : first);
  }
  if (name == "switch" || name == "choose") {
    std::vector<ValueType> values;
    // Switch takes the values after each condition, indices 1, 3, 5 and so on. Choose takes every
    // argument after the index, 1, 2, 3 and so on.
    for (std::size_t i = 1; i < args.size(); i += name == "switch" ? 2 : 1) {
      values.push_back(args[i]);
    }
    return choiceType(values);
  }
  // This list is checked before kFunctions, so a name in both takes its first argument's type.
  if (std::find(kSameTypeAsArgument.begin(), kSameTypeAsArgument.end(), name) !=
      kSameTypeAsArgument.end()) {
    return first;
  }
  // Linear scan. Entries must be lower case without '$' to match the normalised name.
  for (const FunctionResult& f : kFunctions) {
    if (f.name == name) {
      return f.type;
    }
  }
  // Names in neither list, such as a VBA function of the file, are Unknown.
  return ValueType::Unknown;
}

}  // namespace lumbrel::query
