// Operators, names and literals of Jet SQL as T-SQL 2000.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/lower_text.h"
#include "common/quoting.h"
#include "common/text.h"
#include "query/jet_rules.h"
#include "query/tsql_writer_parts.h"

namespace lumbrel::query::detail {
namespace {

// The six comparison operators; isPredicate takes each as a condition, and predicate writes them
// through comparison.
bool isComparison(BinaryOp op) {
  return op == BinaryOp::Equal || op == BinaryOp::NotEqual || op == BinaryOp::Less ||
         op == BinaryOp::Greater || op == BinaryOp::LessEqual || op == BinaryOp::GreaterEqual;
}

// Jet's five logical operators; isPredicate decides for each use whether it is a condition or a
// bitwise operation on whole numbers.
bool isLogical(BinaryOp op) {
  return op == BinaryOp::And || op == BinaryOp::Or || op == BinaryOp::Xor || op == BinaryOp::Eqv ||
         op == BinaryOp::Imp;
}

// Only comparison operators are expected here, Quantified's included: any operator not listed,
// GreaterEqual among them, falls to the default ">=".
std::string_view comparisonText(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal:
      return "=";
    case BinaryOp::NotEqual:
      return "<>";
    case BinaryOp::Less:
      return "<";
    case BinaryOp::Greater:
      return ">";
    case BinaryOp::LessEqual:
      return "<=";
    default:
      return ">=";
  }
}

std::string paren(const std::string& s) {
  return "(" + s + ")";
}

// A Boolean literal, or the number -1 or 0 that Jet stores for Yes and No: its truth.
std::optional<bool> truthLiteral(const Expr& e) {
  if (const auto* l = std::get_if<Literal>(&e.node)) {
    if (l->kind == LiteralKind::Boolean) {
      return l->truth;
    }
    // Only the exact texts "0" and "-1" count; "1" or "0.0" give no truth, so comparisons with
    // them are written as plain number comparisons.
    if (l->kind == LiteralKind::Number && (l->text == "0" || l->text == "-1")) {
      return l->text == "-1";
    }
  }
  // -1 may also be written as the sign applied to the literal 1; that form counts as Yes, while a
  // negated 0 is not recognised.
  if (const auto* u = std::get_if<Unary>(&e.node)) {
    const auto* l = std::get_if<Literal>(&u->operand->node);
    if (u->op == UnaryOp::Negate && l != nullptr && l->kind == LiteralKind::Number &&
        l->text == "1") {
      return true;
    }
  }
  return std::nullopt;
}

// A Yes/No column or parameter: stored as bit (1 for Yes) on the server.
bool isBitValue(const Expr& e) {
  // Only a bare name counts: a Boolean expression such as a comparison is written as a CASE
  // yielding -1/0 and needs no conversion from bit.
  return std::holds_alternative<NameRef>(e.node) && typeOf(e) == ValueType::Boolean;
}

// Jet's &H and &O prefixes mark hexadecimal and octal whole numbers: "&H1F" is read in base 16 as
// 31 and "&O17" in base 8 as 15, both written in decimal; anything else, or a bare "&H", is kept
// as written.
std::string numberText(const std::string& written) {
  if (written.size() > 2 && written[0] == '&') {
    const bool hex = written[1] == 'H' || written[1] == 'h';
    const long long v = std::strtoll(written.c_str() + 2, nullptr, hex ? 16 : 8);
    return std::to_string(v);
  }
  return written;
}

}  // namespace

ValueType typeOf(const Expr& e) {
  // A type set by the resolver wins; only untyped nodes fall back to a name's binding or a
  // literal's kind.
  if (e.type != ValueType::Unknown) {
    return e.type;
  }
  if (const auto* n = std::get_if<NameRef>(&e.node)) {
    return n->binding.type;
  }
  if (const auto* l = std::get_if<Literal>(&e.node)) {
    switch (l->kind) {
      case LiteralKind::Text:
        return ValueType::Text;
      case LiteralKind::Number:
        // A number with no '.', 'e' or 'E' is Long ("2"); "1.5" or "1E3" is Double; a text
        // starting with '&' is Long even when its hex digits include E, as in "&HFE".
        return l->text.find_first_of(".eE") == std::string::npos || l->text[0] == '&'
                   ? ValueType::Long
                   : ValueType::Double;
      case LiteralKind::Date:
        return ValueType::Date;
      case LiteralKind::Boolean:
        return ValueType::Boolean;
      case LiteralKind::Null:
        return ValueType::Null;
    }
  }
  return ValueType::Unknown;
}

bool isIntegerType(ValueType t) {
  // Boolean counts as a whole number because Jet stores Yes and No as -1 and 0.
  return t == ValueType::Byte || t == ValueType::Integer || t == ValueType::Long ||
         t == ValueType::Boolean;
}

bool numericType(ValueType t) {
  return isIntegerType(t) || t == ValueType::Single || t == ValueType::Double ||
         t == ValueType::Currency || t == ValueType::Decimal;
}

// Chooses whether T-SQL must write e as a search condition (predicate) or as a value (value);
// those two writers call each other according to this answer.
bool isPredicate(const Expr& e) {
  return std::visit(
      [&](const auto& node) -> bool {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Binary>) {
          if (isComparison(node.op)) {
            return true;
          }
          if (!isLogical(node.op)) {
            return false;
          }
          // Jet's And, Or, … are bitwise on two whole numbers that are no Yes/No values.
          const auto bitwise = [](const Expr& x) {
            return !isPredicate(x) && isIntegerType(typeOf(x)) && typeOf(x) != ValueType::Boolean;
          };
          // A logical operator is bitwise only when both sides are whole, non-Yes/No values that
          // are not conditions: with Long columns, [a] And 4 is written [a] & 4, while [a] > 1 And
          // [b] is a condition.
          return !(bitwise(*node.left) && bitwise(*node.right));
        } else if constexpr (std::is_same_v<T, Unary>) {
          // Not is bitwise only on a whole-number value that is neither a condition nor Yes/No:
          // Not 1 on a Long gives ~1; Not on a text or Yes/No operand is a condition.
          return node.op == UnaryOp::Not &&
                 (isPredicate(*node.operand) || typeOf(*node.operand) == ValueType::Boolean ||
                  !isIntegerType(typeOf(*node.operand)));
        } else if constexpr (std::is_same_v<T, FunctionCall>) {
          // Of function calls only IsNull is a condition; predicate writes it as x IS NULL.
          return equalsIgnoringAsciiCase(node.name, "IsNull");
        } else {
          return std::is_same_v<T, Like> || std::is_same_v<T, IsNull> ||
                 std::is_same_v<T, Between> || std::is_same_v<T, InList> ||
                 std::is_same_v<T, Quantified> || std::is_same_v<T, Exists>;
        }
      },
      e.node);
}

std::string Writer::value(const Expr& e) {
  // A condition used as a value becomes Jet's -1 for true and 0 for false.
  if (isPredicate(e)) {
    const std::string p = predicate(e);
    // A test that is never unknown needs no second branch.
    const bool twoValued = std::holds_alternative<IsNull>(e.node) ||
                           std::holds_alternative<Exists>(e.node) ||
                           std::holds_alternative<FunctionCall>(e.node);
    // The two-WHEN form has no ELSE, so when the condition is unknown (a Null compared) neither
    // branch holds and the value is NULL, as in Jet.
    return twoValued ? "CASE WHEN " + p + " THEN -1 ELSE 0 END"
                     : "CASE WHEN " + p + " THEN -1 WHEN NOT " + paren(p) + " THEN 0 END";
  }
  return std::visit(
      [&](const auto& node) -> std::string {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Literal>) {
          return literal(node, false);
        } else if constexpr (std::is_same_v<T, NameRef>) {
          return nameRef(node);
        } else if constexpr (std::is_same_v<T, Unary>) {
          return unary(node, e);
        } else if constexpr (std::is_same_v<T, Binary>) {
          return binary(node, e);
        } else if constexpr (std::is_same_v<T, ScalarSubquery>) {
          return paren(query(*node.subquery, false));
        } else if constexpr (std::is_same_v<T, FunctionCall>) {
          return function(node);
        } else {
          return predicate(e);  // not reached: the other nodes are predicates
        }
      },
      e.node);
}

std::string Writer::predicate(const Expr& e) {
  // A value used as a condition is true when non-zero: a Long column [x] is written [x] <> 0.
  if (!isPredicate(e)) {
    // Only a literal truth is folded to a constant condition; the negated 1 goes on to value and
    // is written "-1 <> 0".
    if (const auto truth = truthLiteral(e); truth && std::holds_alternative<Literal>(e.node)) {
      return *truth ? "1 = 1" : "1 = 0";
    }
    return value(e) + " <> 0";
  }
  const std::string p = std::visit(
      [&](const auto& node) -> std::string {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Binary>) {
          return isComparison(node.op) ? comparison(node) : logical(node);
        } else if constexpr (std::is_same_v<T, Unary>) {
          // Not on a Yes/No name tests the bit directly: Not [Paid] becomes [Paid] = 0, and a Null
          // bit stays unknown.
          if (isBitValue(*node.operand)) {
            return value(*node.operand) + " = 0";
          }
          const std::string inner = predicate(*node.operand);
          // An operand that carried Jet parentheses already comes back from predicate wrapped, so
          // only a bare one is wrapped here.
          return "NOT " + (node.operand->parens > 0 ? inner : paren(inner));
        } else if constexpr (std::is_same_v<T, Like>) {
          return like(node);
        } else if constexpr (std::is_same_v<T, IsNull>) {
          return value(*node.operand) + (node.negated ? " IS NOT NULL" : " IS NULL");
        } else if constexpr (std::is_same_v<T, Between>) {
          return between(node);
        } else if constexpr (std::is_same_v<T, InList>) {
          return inList(node);
        } else if constexpr (std::is_same_v<T, Quantified>) {
          // Indexed by the quantifier's numeric value: its first three values map in order to ANY,
          // SOME and ALL.
          static constexpr std::array<std::string_view, 3> kWords = {"ANY", "SOME", "ALL"};
          return value(*node.left) + " " + std::string(comparisonText(node.op)) + " " +
                 std::string(kWords[static_cast<std::size_t>(node.quantifier)]) + " " +
                 paren(query(*node.subquery, false));
        } else if constexpr (std::is_same_v<T, Exists>) {
          return "EXISTS " + paren(query(*node.subquery, false));
        } else if constexpr (std::is_same_v<T, FunctionCall>) {
          // Only the first argument is read; at() throws std::out_of_range on a call with none.
          return value(*node.args.at(0)) + " IS NULL";  // IsNull(x)
        } else {
          return value(e) + " <> 0";
        }
      },
      e.node);
  // Jet's own parentheses are kept so that AND/OR grouping is unchanged.
  return e.parens > 0 ? paren(p) : p;
}

std::string Writer::number(const Expr& e) {
  // A bit holds 1 for Yes but Jet computes with -1, so the bit is negated: 1 becomes -1, 0 stays
  // 0, Null stays Null.
  if (isBitValue(e)) {
    return "(-CAST(" + value(e) + " AS int))";
  }
  if (const auto truth = truthLiteral(e); truth && std::holds_alternative<Literal>(e.node)) {
    return *truth ? "-1" : "0";
  }
  return value(e);
}

// dateContext is set when the literal stands beside a date; the ISO text is then left for SQL
// Server to convert to the other side's type, otherwise it is cast to datetime.
std::string Writer::literal(const Literal& l, bool dateContext) {
  switch (l.kind) {
    case LiteralKind::Text:
      return textLiteral(l.text);
    case LiteralKind::Number:
      return numberText(l.text);
    case LiteralKind::Date: {
      const std::string iso = isoDateText(parseJetDate(l.text));
      return dateContext ? iso : "CAST(" + iso + " AS datetime)";
    }
    case LiteralKind::Boolean:
      // Yes and No as numbers take Jet's values, not the bit's.
      return l.truth ? "-1" : "0";
    case LiteralKind::Null:
      break;
  }
  return "NULL";
}

std::string Writer::nameRef(const NameRef& n) {
  const Binding& b = n.binding;
  switch (b.kind) {
    case BindingKind::Column: {
      // A table or query named without an alias is known by its stored name, whatever the case
      // the statement writes it in.
      const bool stored =
          (b.source_kind == SourceKind::Table || b.source_kind == SourceKind::Query) &&
          equalsIgnoringAsciiCase(b.range, b.source);
      // Example: a table stored as Orders, written ORDERS.id with no alias, has range ORDERS and
      // source Orders and is written [Orders].[id]; an alias is written as the statement spells
      // it.
      const std::string& range = stored ? b.source : b.range;
      // A column named with a single part is written without its range.
      return n.parts.size() > 1 ? bracket(range) + "." + bracket(b.column) : bracket(b.column);
    }
    case BindingKind::Source:
      return bracket(equalsIgnoringAsciiCase(b.range, b.source) ? b.source : b.range);
    case BindingKind::Parameter: {
      // Parameters are looked up by lowered Jet name in options_.parameters, filled by the
      // translation with each declared T-SQL name; a parameter with no entry stops the
      // translation.
      const auto found = options_.parameters.find(lowerText(b.parameter));
      if (found == options_.parameters.end()) {
        throw Untranslatable("参数 " + commentText(b.parameter) + " 没有声明");
      }
      return found->second;
    }
    case BindingKind::OutputAlias:
      // An output alias is replaced by its aliased expression, in parentheses, taken from the
      // innermost SELECT being written that has a column with an expression at that index.
      for (auto it = selects_.rbegin(); it != selects_.rend(); ++it) {
        const auto index = static_cast<std::size_t>(b.output_index);
        if (index < (*it)->columns.size() && (*it)->columns[index].expr) {
          return paren(value(*(*it)->columns[index].expr));
        }
      }
      break;
    case BindingKind::Unresolved:
      break;
  }
  // Unresolved names, and aliases not found, are written part by part in brackets, joined by dots.
  std::string out;
  for (const NamePart& part : n.parts) {
    out += out.empty() ? "" : ".";
    out += bracket(part.text);
  }
  return out;
}

// One side of a comparison: a date literal stays a string beside a date, which SQL Server
// converts to the date's type; a Yes/No beside a number other than Yes or No counts -1 for Yes.
std::string Writer::operand(const Expr& e, const Expr& other) {
  if (const auto* l = std::get_if<Literal>(&e.node)) {
    return literal(*l, typeOf(other) == ValueType::Date);
  }
  // Example: [Paid] > [Count] with Count a Long becomes (-CAST([Paid] AS int)) > [Count]; beside
  // another bit, both sides stay bits.
  if (isBitValue(e) && numericType(typeOf(other)) && !isBitValue(other)) {
    return number(e);
  }
  return value(e);
}

std::string Writer::comparison(const Binary& b) {
  const Expr& left = *b.left;
  const Expr& right = *b.right;
  const bool eqOrNe = b.op == BinaryOp::Equal || b.op == BinaryOp::NotEqual;
  // Yes/No = Yes|No|True|False|On|Off|-1|0: bit holds 1 for Yes; <> Yes is = 0.
  for (const auto& [bit, lit] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
    // Both orders are tried so the truth literal may stand on either side: [Paid] <> False and
    // False <> [Paid] each give wanted true and are written [Paid] = 1.
    const auto truth = truthLiteral(*lit);
    if (eqOrNe && isBitValue(*bit) && truth) {
      const bool wanted = b.op == BinaryOp::Equal ? *truth : !*truth;
      return value(*bit) + (wanted ? " = 1" : " = 0");
    }
  }
  // Other comparisons, < or > against Yes/No included, go through operand, which counts a bit as
  // -1 beside a number.
  return operand(left, right) + " " + std::string(comparisonText(b.op)) + " " +
         operand(right, left);
}

// Both sides are written as conditions; Xor, Eqv and Imp have no T-SQL keyword, so they are
// spelled out with AND, OR and NOT.
std::string Writer::logical(const Binary& b) {
  const std::string a = predicate(*b.left);
  const std::string c = predicate(*b.right);
  switch (b.op) {
    case BinaryOp::And:
      return a + " AND " + c;
    case BinaryOp::Or:
      return a + " OR " + c;
    case BinaryOp::Xor:
      return paren(paren(a) + " AND NOT " + paren(c)) + " OR " +
             paren("NOT " + paren(a) + " AND " + paren(c));
    case BinaryOp::Eqv:
      return paren(paren(a) + " AND " + paren(c)) + " OR " +
             paren("NOT " + paren(a) + " AND NOT " + paren(c));
    default:  // Imp
      // a Imp c holds when a is false or c is true.
      return "NOT " + paren(a) + " OR " + paren(c);
  }
}

std::string Writer::unary(const Unary& u, const Expr& whole) {
  std::string s;
  switch (u.op) {
    case UnaryOp::Negate:
      // Sign and Not go through number, so a Yes/No name counts -1: -[Paid] on a bit of 1 gives
      // -(-CAST([Paid] AS int)), that is 1, as Jet's -(-1).
      s = "-" + number(*u.operand);
      break;
    case UnaryOp::Plus:
      s = number(*u.operand);
      break;
    case UnaryOp::Not:  // a whole number: VBA's Not is bitwise (Not 1 = -2)
      s = "~" + number(*u.operand);
      break;
  }
  return whole.parens > 0 ? paren(s) : s;
}

namespace {

// How tightly the T-SQL written for an expression binds: 5 for what stands alone (names,
// literals, calls, CASE, parenthesised), 4 a sign, 3 * / %, 2 + - and the bitwise operators.
int levelOf(const Expr& e) {
  // Predicates come out as a CASE or a condition and Jet's parentheses are kept, so neither needs
  // wrapping.
  if (e.parens > 0 || isPredicate(e)) {
    return 5;
  }
  if (const auto* u = std::get_if<Unary>(&e.node)) {
    // A unary plus writes no sign of its own, so it binds as its operand does.
    return u->op == UnaryOp::Plus ? levelOf(*u->operand) : 4;
  }
  const auto* b = std::get_if<Binary>(&e.node);
  if (b == nullptr) {
    return 5;
  }
  switch (b->op) {
    case BinaryOp::Multiply:
    case BinaryOp::Divide:
    case BinaryOp::IntDivide:
    case BinaryOp::Mod:
      return 3;
    case BinaryOp::Power:
    // binary writes Power as POWER(...) and Eqv as ~(...), both self-contained.
    case BinaryOp::Eqv:
      return 5;
    default:
      return 2;
  }
}

// An operand of an operator of `level`, in parentheses where T-SQL would bind it otherwise than
// Jet's tree says (Jet's \ and Mod bind more loosely than * and /, its & more loosely than +).
std::string operandAt(const Expr& e, const std::string& written, int level, bool right) {
  const int own = levelOf(e);
  const bool wrap = own < level || (right && own == level);
  return wrap ? "(" + written + ")" : written;
}

}  // namespace

std::string Writer::binary(const Binary& b, const Expr& whole) {
  if (b.op == BinaryOp::Concat) {
    // & has its own Null rules and writes every link of a chain at once.
    return concat(whole);
  }
  const Expr& l = *b.left;
  const Expr& r = *b.right;
  // VBA widens a Single beside a Currency or Long to Double; T-SQL would compute in real.
  const auto widened = [&](const Expr& e) {
    // Only Single is cast, and only when the resolver typed the whole result Double.
    return typeOf(e) == ValueType::Single && whole.type == ValueType::Double
               ? "CAST(" + number(e) + " AS float)"
               : number(e);
  };
  // \ and Mod take whole numbers: others are rounded first, half to even.
  const auto wholeOperand = [&](const Expr& e) {
    return isIntegerType(typeOf(e)) ? number(e) : halfEven(e, "int");
  };
  const auto pair = [&](const std::string& ls, std::string_view op, const std::string& rs,
                        int level) {
    return operandAt(l, ls, level, false) + " " + std::string(op) + " " +
           operandAt(r, rs, level, true);
  };
  std::string s;
  switch (b.op) {
    case BinaryOp::Power:
      // The base is cast to float so that POWER does not compute in the base's integer type.
      s = "POWER(CAST(" + number(l) + " AS float), " + number(r) + ")";
      break;
    case BinaryOp::Divide: {
      // VBA's / gives a Double; T-SQL divides whole numbers without the fraction.
      const ValueType t = typeOf(l);
      const bool floating = t == ValueType::Double || t == ValueType::Single;
      // A Double or Single left side already divides in floating point; otherwise, 7 / 2 with Long
      // operands becomes CAST(7 AS float) / 2, giving 3.5 as VBA does.
      s = floating ? pair(number(l), "/", number(r), 3)
                   : "CAST(" + number(l) + " AS float) / " + operandAt(r, number(r), 3, true);
      break;
    }
    case BinaryOp::IntDivide:
      s = pair(wholeOperand(l), "/", wholeOperand(r), 3);
      break;
    case BinaryOp::Mod:
      s = pair(wholeOperand(l), "%", wholeOperand(r), 3);
      break;
    case BinaryOp::Subtract:
      if (typeOf(l) == ValueType::Date && typeOf(r) == ValueType::Date) {
        // Jet's dates are numbers of days; datetime - datetime would be a datetime.
        s = "CAST(" + value(l) + " AS float) - CAST(" + value(r) + " AS float)";
        break;
      }
      s = pair(widened(l), "-", widened(r), 2);
      break;
    case BinaryOp::Add:
      s = pair(widened(l), "+", widened(r), 2);
      break;
    case BinaryOp::Multiply:
      s = pair(widened(l), "*", widened(r), 3);
      break;
    case BinaryOp::And:
      // Reached only when isPredicate found the operator bitwise, so And, Or and Xor map to
      // T-SQL's &, | and ^ on whole numbers.
      s = pair(number(l), "&", number(r), 2);
      break;
    case BinaryOp::Or:
      s = pair(number(l), "|", number(r), 2);
      break;
    case BinaryOp::Xor:
      s = pair(number(l), "^", number(r), 2);
      break;
    case BinaryOp::Eqv:
      // Eqv is bitwise equality: the complement of exclusive or.
      s = "~(" + pair(number(l), "^", number(r), 2) + ")";
      break;
    case BinaryOp::Imp:
      // ~ binds like a sign, so the left operand is placed at level 4; the right sits beside | at
      // level 2.
      s = "~" + operandAt(l, number(l), 4, false) + " | " + operandAt(r, number(r), 2, true);
      break;
    default:
      s = value(l);
      break;
  }
  return whole.parens > 0 ? paren(s) : s;
}

// a & b & …: Null only when every operand is Null; a Null operand is "" otherwise.
std::string Writer::concat(const Expr& whole) {
  std::vector<const Expr*> operands;
  // The tree is flattened with an explicit stack; the right child is pushed first so the left pops
  // first, and a & b & c yields a, b, c in order.
  std::vector<const Expr*> stack{&whole};
  while (!stack.empty()) {
    const Expr* e = stack.back();
    stack.pop_back();
    const auto* b = std::get_if<Binary>(&e->node);
    if (b != nullptr && b->op == BinaryOp::Concat) {
      stack.push_back(b->right.get());
      stack.push_back(b->left.get());
    } else {
      operands.push_back(e);
    }
  }
  bool neverNull = false;
  std::vector<std::string> texts;
  for (const Expr* e : operands) {
    texts.push_back(text(*e, value(*e)));
    const auto* l = std::get_if<Literal>(&e->node);
    // One literal that is not Null makes the whole concatenation never Null, since Null operands
    // become an empty text.
    neverNull = neverNull || (l != nullptr && l->kind != LiteralKind::Null);
  }
  std::string joined;
  std::string allNull;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const auto* l = std::get_if<Literal>(&operands[i]->node);
    const bool literalText = l != nullptr && l->kind != LiteralKind::Null;
    joined += joined.empty() ? "" : " + ";
    // Literals need no ISNULL; every other operand becomes N'' when Null.
    joined += literalText ? texts[i] : "ISNULL(" + texts[i] + ", N'')";
    allNull += allNull.empty() ? "" : " AND ";
    allNull += texts[i] + " IS NULL";
  }
  // Example with two Text columns: [First] & [Last] becomes CASE WHEN [First] IS NULL AND [Last]
  // IS NULL THEN NULL ELSE ISNULL([First], N'') + ISNULL([Last], N'') END.
  const std::string s =
      neverNull ? joined : "CASE WHEN " + allNull + " THEN NULL ELSE " + joined + " END";
  return whole.parens > 0 ? paren(s) : s;
}

std::string Writer::text(const Expr& e, const std::string& written) {
  // Only types with a fixed text form are converted; every other type reaches the throw below.
  switch (typeOf(e)) {
    case ValueType::Text:
    case ValueType::Null:
      return written;
    case ValueType::Memo:
      // The conversion keeps at most 4000 characters of a Memo.
      return "CONVERT(nvarchar(4000), " + written + ")";
    case ValueType::Byte:
    case ValueType::Integer:
    case ValueType::Long:
    case ValueType::Guid:
      return "CONVERT(nvarchar(40), " + written + ")";
    case ValueType::Unknown:
      // A parameter of no known type is declared nvarchar already.
      if (const auto* n = std::get_if<NameRef>(&e.node);
          n != nullptr && n->binding.kind == BindingKind::Parameter) {
        return written;
      }
      return "CONVERT(nvarchar(4000), " + written + ")";
    default:
      break;
  }
  throw Untranslatable(
      "表达式 " + commentText(statement_.text.substr(e.span.begin, e.span.end - e.span.begin)) +
      " 作为文本的写法取决于 Windows 区域设置(数字、货币、日期或是/否值),"
      "SQL Server 上写不出同样的文本");
}

// Rounds half to even, as VBA does: 2.5 has floor 2 and difference 0.5, giving 2 + |2 % 2| = 2;
// 3.5 gives 3 + 1 = 4; -2.5 has floor -3, giving -3 + |-3 % 2| = -2; other fractions use ROUND(x,
// 0). Whole types pass unchanged; an empty type skips the cast.
std::string Writer::halfEven(const Expr& e, const std::string& type) {
  const std::string x = number(e);
  std::string rounded = x;
  if (!isIntegerType(typeOf(e))) {
    const std::string floor = "FLOOR(" + x + ")";
    rounded = "CASE WHEN " + x + " - " + floor + " = 0.5 THEN " + floor + " + ABS(CAST(" + floor +
              " AS bigint) % 2) ELSE ROUND(" + x + ", 0) END";
  }
  return type.empty() ? rounded : "CAST(" + rounded + " AS " + type + ")";
}

std::string Writer::likePatternOf(const Expr& pattern, bool alike) {
  // A literal pattern is translated when written, by likePattern.
  if (const auto* l = std::get_if<Literal>(&pattern.node); l && l->kind == LiteralKind::Text) {
    return textLiteral(likePattern(l->text, alike));
  }
  const auto* b = std::get_if<Binary>(&pattern.node);
  // A concatenation is split so that its literal parts are translated the same way and only the
  // run-time parts take the REPLACE chain.
  if (b != nullptr && b->op == BinaryOp::Concat) {
    return likePatternOf(*b->left, alike) + " + " + likePatternOf(*b->right, alike);
  }
  // A pattern known only when the query runs: its wildcards are turned at run time. Classes
  // ([a-c]) in such a value are taken as plain characters.
  std::string s = "ISNULL(" + text(pattern, value(pattern)) + ", N'')";
  // [ is escaped first, before the replacements below add brackets of their own, which would
  // otherwise be escaped again.
  s = "REPLACE(" + s + ", N'[', N'[[]')";
  // With alike (ALike) the value already uses % and _, so only [ is escaped.
  if (!alike) {
    // % and _ are escaped before * and ? become % and _, so the wildcards made here stay
    // wildcards: "a*_b" becomes "a%[_]b".
    s = "REPLACE(REPLACE(" + s + ", N'%', N'[%]'), N'_', N'[_]')";
    s = "REPLACE(REPLACE(REPLACE(" + s + ", N'*', N'%'), N'?', N'_'), N'#', N'[0-9]')";
  }
  return s;
}

std::string Writer::like(const Like& l) {
  return value(*l.operand) + (l.negated ? " NOT LIKE " : " LIKE ") +
         likePatternOf(*l.pattern, l.alike);
}

// Jet's Between takes its bounds in either order; T-SQL's finds nothing when they are reversed.
std::string Writer::between(const Between& b) {
  const Expr& x = *b.operand;
  const auto* lowLit = std::get_if<Literal>(&b.low->node);
  const auto* highLit = std::get_if<Literal>(&b.high->node);
  std::string s;
  if (lowLit != nullptr && highLit != nullptr && lowLit->kind == highLit->kind &&
      (lowLit->kind == LiteralKind::Number || lowLit->kind == LiteralKind::Date)) {
    // Literal bounds of the same kind, number or date, are compared now and swapped when reversed:
    // Between 10 And 1 becomes BETWEEN 1 AND 10; dates are compared by their ISO text.
    std::string low = operand(*b.low, x);
    std::string high = operand(*b.high, x);
    const bool reversed =
        lowLit->kind == LiteralKind::Number
            ? std::strtod(numberText(lowLit->text).c_str(), nullptr) >
                  std::strtod(numberText(highLit->text).c_str(), nullptr)
            : isoDateText(parseJetDate(lowLit->text)) > isoDateText(parseJetDate(highLit->text));
    if (reversed) {
      std::swap(low, high);
    }
    s = value(x) + " BETWEEN " + low + " AND " + high;
  } else {
    const std::string v = value(x);
    const std::string low = operand(*b.low, x);
    const std::string high = operand(*b.high, x);
    // Bounds known only at run time are tried in both orders, so v is written twice.
    s = paren(v + " BETWEEN " + low + " AND " + high + " OR " + v + " BETWEEN " + high + " AND " +
              low);
  }
  // Not applies to the whole test, both orders included.
  return b.negated ? "NOT " + paren(s) : s;
}

std::string Writer::inList(const InList& in) {
  std::string s = value(*in.operand) + (in.negated ? " NOT IN (" : " IN (");
  if (in.subquery) {
    return s + query(*in.subquery, false) + ")";
  }
  for (std::size_t i = 0; i < in.list.size(); ++i) {
    // Each item goes through operand, so a date literal stays a string beside a date operand and a
    // Yes/No operand counts -1 beside a number.
    s += (i > 0 ? ", " : "") + operand(*in.list[i], *in.operand);
  }
  return s + ")";
}

}  // namespace lumbrel::query::detail
