/*
 * Decides whether a parsed statement is a single plain SELECT. Such a statement has no parameters,
 * declarations, TOP, ORDER BY, INTO or DISTINCTROW, and every name, column, source and condition
 * in it is one of the few forms checked here. isPlainSelect checks the statement itself, then
 * gives the output list to plainColumns, each FROM item to plainSource, WHERE and HAVING to
 * plainPredicate, and each GROUP BY item to plainValue. These recurse through the expression and
 * join trees and return false for any node kind they do not list, so a new kind of node is refused
 * until a case is added for it.
 */
#include "query/plain_select.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

#include "common/lower_text.h"
#include "common/text.h"

namespace lumbrel::query {
namespace {

// SQL Server's reserved keywords: such a name must stand in brackets.
// clang-format off
constexpr std::array<std::string_view, 181> kReservedWords = {
    "add", "all", "alter", "and", "any", "as", "asc", "authorization", "backup", "begin",
    "between", "break", "browse", "bulk", "by", "cascade", "case", "check", "checkpoint",
    "close", "clustered", "coalesce", "collate", "column", "commit", "compute", "constraint",
    "contains", "containstable", "continue", "convert", "create", "cross", "current",
    "current_date", "current_time", "current_timestamp", "current_user", "cursor", "database",
    "dbcc", "deallocate", "declare", "default", "delete", "deny", "desc", "disk", "distinct",
    "distributed", "double", "drop", "dummy", "dump", "else", "end", "errlvl", "escape",
    "except", "exec", "execute", "exists", "exit", "external", "fetch", "file", "fillfactor",
    "for", "foreign", "freetext", "freetexttable", "from", "full", "function", "goto", "grant",
    "group", "having", "holdlock", "identity", "identity_insert", "identitycol", "if", "in",
    "index", "inner", "insert", "intersect", "into", "is", "join", "key", "kill", "left", "like",
    "lineno", "load", "merge", "national", "nocheck", "nonclustered", "not", "null", "nullif",
    "of", "off", "offsets", "on", "open", "opendatasource", "openquery", "openrowset", "openxml",
    "option", "or", "order", "outer", "over", "percent", "pivot", "plan", "precision", "primary",
    "print", "proc", "procedure", "public", "raiserror", "read", "readtext", "reconfigure",
    "references", "replication", "restore", "restrict", "return", "revert", "revoke", "right",
    "rollback", "rowcount", "rowguidcol", "rule", "save", "schema", "select", "session_user",
    "set", "setuser", "shutdown", "some", "statistics", "system_user", "table", "tablesample",
    "textsize", "then", "to", "top", "tran", "transaction", "trigger", "truncate", "tsequal",
    "union", "unique", "unpivot", "update", "updatetext", "use", "user", "values", "varying",
    "view", "waitfor", "when", "where", "while", "with", "writetext", "go"
};
// clang-format on

bool reservedInTsql(const std::string& lowered) {
  // Expects text that is already lowered; callers pass lowerText of the name. The search is linear
  // over the table.
  return std::find(kReservedWords.begin(), kReservedWords.end(), lowered) != kReservedWords.end();
}

// Checks for a name T-SQL takes without brackets: ASCII letters, digits, "_" or bytes of 0x80 and
// up, not starting with a digit or "$". "Order Date" fails for its space and "2nd" fails for its
// leading digit.
bool regularIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '$') {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           u >= 0x80;
  });
}

// Every part must be bracketed, or regular and unreserved, and no part may follow a "!".
// Orders.[Order Date] passes, Orders.Select fails on a reserved word, and Forms!X fails on its
// "!".
bool plainName(const NameRef& n) {
  return std::all_of(n.parts.begin(), n.parts.end(), [](const NamePart& p) {
    return p.separator != '!' &&
           (p.bracketed || (regularIdentifier(p.text) && !reservedInTsql(lowerText(p.text))));
  });
}

// Numbers that T-SQL computes with as VBA does (a Single beside a Long or Currency is a Double
// in VBA but a real in T-SQL).
bool plainNumberType(ValueType t) {
  return t == ValueType::Byte || t == ValueType::Integer || t == ValueType::Long ||
         t == ValueType::Double || t == ValueType::Currency || t == ValueType::Decimal;
}

// Declared ahead because plainArithmetic and plainValue call each other.
bool plainValue(const Expr& e);

bool plainColumn(const Expr& e) {
  const auto* n = std::get_if<NameRef>(&e.node);
  // Only a name bound to a column counts; a name with any other binding is not plain.
  return n != nullptr && n->binding.kind == BindingKind::Column && plainName(*n);
}

bool plainArithmetic(const Binary& b) {
  // Accepts only +, - and *. Both operands must be plain values of a plain number type, so
  // arithmetic on a Single, a Date or text is refused.
  const bool arithmetic =
      b.op == BinaryOp::Add || b.op == BinaryOp::Subtract || b.op == BinaryOp::Multiply;
  return arithmetic && plainValue(*b.left) && plainValue(*b.right) &&
         plainNumberType(b.left->type) && plainNumberType(b.right->type);
}

bool plainValue(const Expr& e) {
  if (const auto* l = std::get_if<Literal>(&e.node)) {
    // Accepts a number literal whose text does not start with "&"; every other kind of literal is
    // refused.
    return l->kind == LiteralKind::Number && !l->text.empty() && l->text[0] != '&';
  }
  if (std::holds_alternative<NameRef>(e.node)) {
    return plainColumn(e);
  }
  if (const auto* b = std::get_if<Binary>(&e.node)) {
    return plainArithmetic(*b);
  }
  if (const auto* u = std::get_if<Unary>(&e.node)) {
    return u->op == UnaryOp::Negate && plainValue(*u->operand) && plainNumberType(u->operand->type);
  }
  if (const auto* f = std::get_if<FunctionCall>(&e.node)) {
    const std::string name = lowerAscii(f->name);
    // Accepts Sum, Min, Max or Count of exactly one plain, non-Boolean column, and never Count(*).
    // Count takes a column of any other type, so Count(Name) on a text column passes while
    // Sum(Name) does not.
    const bool aggregate = name == "sum" || name == "min" || name == "max" || name == "count";
    return aggregate && !f->star && f->args.size() == 1 && plainColumn(*f->args[0]) &&
           f->args[0]->type != ValueType::Boolean &&
           (name == "count" || plainNumberType(f->args[0]->type));
  }
  return false;
}

bool plainComparand(const Expr& e) {
  // Comparisons leave out Boolean and Date operands. Is Null still accepts them, because it only
  // asks for plainValue.
  return plainValue(e) && e.type != ValueType::Boolean && e.type != ValueType::Date;
}

bool plainPredicate(const Expr& e) {
  if (const auto* b = std::get_if<Binary>(&e.node)) {
    // Accepts And and Or over plain predicates, and the six comparisons over plain comparands. Any
    // other binary operator makes the predicate not plain.
    switch (b->op) {
      case BinaryOp::And:
      case BinaryOp::Or:
        return plainPredicate(*b->left) && plainPredicate(*b->right);
      case BinaryOp::Equal:
      case BinaryOp::NotEqual:
      case BinaryOp::Less:
      case BinaryOp::Greater:
      case BinaryOp::LessEqual:
      case BinaryOp::GreaterEqual:
        return plainComparand(*b->left) && plainComparand(*b->right);
      default:
        return false;
    }
  }
  if (const auto* u = std::get_if<Unary>(&e.node)) {
    return u->op == UnaryOp::Not && plainPredicate(*u->operand);
  }
  if (const auto* n = std::get_if<IsNull>(&e.node)) {
    return plainValue(*n->operand);
  }
  if (const auto* in = std::get_if<InList>(&e.node)) {
    // An In list over a subquery is refused; each listed value must be a plain comparand.
    return !in->subquery && plainComparand(*in->operand) &&
           std::all_of(in->list.begin(), in->list.end(),
                       [](const ExprPtr& x) { return plainComparand(*x); });
  }
  return false;
}

bool plainSource(const TableRef& t) {
  if (const auto* n = std::get_if<NamedSource>(&t.node)) {
    // An alias passes when it is absent, bracketed, or regular and unreserved.
    const bool alias = !n->alias || n->alias_bracketed ||
                       (regularIdentifier(*n->alias) && !reservedInTsql(lowerText(*n->alias)));
    // Accepts only one-part, non-external names whose source is a table or a stored query.
    return !n->external && n->name.parts.size() == 1 && plainName(n->name) && alias &&
           (t.source_kind == SourceKind::Table || t.source_kind == SourceKind::Query);
  }
  if (const auto* j = std::get_if<Join>(&t.node)) {
    // A join is plain when both of its sides and its ON condition are.
    return plainSource(*j->left) && plainSource(*j->right) && plainPredicate(*j->on);
  }
  return false;
}

bool plainColumns(const SelectQuery& q) {
  // A lone * or T.* is accepted without the naming checks below. A star mixed with other columns
  // is refused in the loop.
  if (q.columns.size() == 1 && q.columns[0].star) {
    return !q.columns[0].star_source || plainName(*q.columns[0].star_source);
  }
  std::set<std::string> names;
  for (const OutputColumn& c : q.columns) {
    if (c.star || !plainValue(*c.expr)) {
      return false;
    }
    const auto* n = std::get_if<NameRef>(&c.expr->node);
    if (c.alias && !c.alias_bracketed &&
        (!regularIdentifier(*c.alias) || reservedInTsql(lowerText(*c.alias)))) {
      return false;
    }
    // A column SQL Server would leave unnamed, or name twice, makes no view.
    const std::string name = c.alias ? *c.alias : n != nullptr ? n->binding.column : "";
    // Names are compared lowered, so SELECT Qty, qty fails. So does SELECT Price*2 with no alias,
    // because its name comes out empty.
    if (name.empty() || !names.insert(lowerText(name)).second) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isPlainSelect(const Statement& s) {
  const auto* q = std::get_if<QueryExpr>(&s.body);
  const auto* select = q != nullptr ? std::get_if<SelectQuery>(&q->node) : nullptr;
  // Plain DISTINCT is allowed. DISTINCTROW, TOP, ORDER BY, INTO, parameters, declarations,
  // OWNERACCESS, or an empty FROM list each make the statement not plain.
  if (select == nullptr || !s.parameters.empty() || !s.declarations.empty() || s.owner_access ||
      select->distinct == Distinctness::DistinctRow || select->top || !select->order_by.empty() ||
      select->into || select->from.empty()) {
    return false;
  }
  const auto plainList = [](const std::vector<ExprPtr>& list) {
    return std::all_of(list.begin(), list.end(), [](const ExprPtr& x) { return plainValue(*x); });
  };
  // GROUP BY items need only be plain values. WHERE and HAVING, when present, must be plain
  // predicates.
  return plainColumns(*select) &&
         std::all_of(select->from.begin(), select->from.end(),
                     [](const TableRefPtr& t) { return plainSource(*t); }) &&
         (!select->where || plainPredicate(*select->where)) && plainList(select->group_by) &&
         (!select->having || plainPredicate(*select->having));
}

}  // namespace lumbrel::query
