/*
 * Renders a parsed statement or expression tree as a one-line nested prefix form for tests, and
 * collects pointers to the name references inside a statement. The printers dispatch on each
 * node's variant with std::visit and the Overloaded helper. Three print overloads for expressions,
 * query expressions and table references recurse into one another, and small helpers append each
 * optional clause only when it is present. NameCollector walks the same tree in the same shape and
 * stores the address of each NameRef it reaches. Those pointers point into the statement, so they
 * stay valid only while that statement lives unchanged.
 */
#include "query/tree_print.h"

#include <type_traits>

namespace lumbrel::query::testing {
namespace {

// Inherits every lambda passed in and pulls in each one's operator(), so std::visit picks the
// lambda whose parameter matches the active alternative of the variant.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Deduction guide so Overloaded{lambda, lambda, ...} deduces its base types from the lambdas,
// which cannot be named.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Declared ahead because expressions hold subqueries, queries hold expressions and tables, and
// tables hold derived queries, so the three printers call one another.
std::string print(const Expr& e);
std::string print(const QueryExpr& q);
std::string print(const TableRef& t);

// A part with separator '\0' gets nothing before it, and bracketed parts get their brackets back.
// For example, parts T and My N, where the second has separator '.' and is bracketed, give T.[My
// N].
std::string name(const NameRef& ref) {
  std::string out;
  for (const NamePart& p : ref.parts) {
    if (p.separator != '\0') {
      out += p.separator;
    }
    out += p.bracketed ? "[" + p.text + "]" : p.text;
  }
  return out;
}

// Joins the printed items with single spaces and no leading space; an empty vector gives "".
std::string list(const std::vector<ExprPtr>& items) {
  std::string out;
  for (const ExprPtr& item : items) {
    out += (out.empty() ? "" : " ") + print(*item);
  }
  return out;
}

// Returns "" when there is no alias, so callers can append the result unconditionally; otherwise
// returns " as x" or " as [x]", as written.
std::string aliasOf(const std::optional<std::string>& alias, bool bracketed) {
  if (!alias) {
    return "";
  }
  return " as " + (bracketed ? "[" + *alias + "]" : *alias);
}

// The switch has no default, so a missing enumerator can be reported by the compiler; the trailing
// "?" covers values outside the enumeration.
const char* opName(BinaryOp op) {
  switch (op) {
    case BinaryOp::Power:
      return "^";
    case BinaryOp::Multiply:
      return "*";
    case BinaryOp::Divide:
      return "/";
    case BinaryOp::IntDivide:
      return "\\";
    case BinaryOp::Mod:
      return "mod";
    case BinaryOp::Add:
      return "+";
    case BinaryOp::Subtract:
      return "-";
    case BinaryOp::Concat:
      return "&";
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
    case BinaryOp::GreaterEqual:
      return ">=";
    case BinaryOp::And:
      return "and";
    case BinaryOp::Or:
      return "or";
    case BinaryOp::Xor:
      return "xor";
    case BinaryOp::Eqv:
      return "eqv";
    case BinaryOp::Imp:
      return "imp";
  }
  return "?";
}

// Text literals are rewrapped in the quote character they were written with. Booleans print both
// the truth value and the written text, so spellings stay distinct: truth true with text Yes
// prints as true:Yes.
std::string literal(const Literal& l) {
  switch (l.kind) {
    case LiteralKind::Text:
      return std::string(1, l.quote) + l.text + l.quote;
    case LiteralKind::Number:
      return l.text;
    case LiteralKind::Date:
      return "#" + l.text + "#";
    case LiteralKind::Boolean:
      return std::string(l.truth ? "true:" : "false:") + l.text;
    case LiteralKind::Null:
      return "null";
  }
  return "?";
}

std::string print(const Expr& e) {
  return std::visit(
      Overloaded{
          [](const Literal& l) { return literal(l); },
          [](const NameRef& n) { return name(n); },
          [](const Unary& u) {
            // Not maps to "not" and Negate to "neg"; any other operator prints as "pos".
            const char* op = u.op == UnaryOp::Not ? "not" : u.op == UnaryOp::Negate ? "neg" : "pos";
            return "(" + std::string(op) + " " + print(*u.operand) + ")";
          },
          [](const Binary& b) {
            return "(" + std::string(opName(b.op)) + " " + print(*b.left) + " " + print(*b.right) +
                   ")";
          },
          [](const Like& l) {
            // Negation shows as a "not-" prefix on the word, giving for example (not-like x y) or
            // (alike x y).
            return std::string("(") + (l.negated ? "not-" : "") + (l.alike ? "alike " : "like ") +
                   print(*l.operand) + " " + print(*l.pattern) + ")";
          },
          [](const IsNull& i) {
            return std::string(i.negated ? "(is-not-null " : "(is-null ") + print(*i.operand) + ")";
          },
          [](const Between& b) {
            return std::string(b.negated ? "(not-between " : "(between ") + print(*b.operand) +
                   " " + print(*b.low) + " " + print(*b.high) + ")";
          },
          [](const InList& in) {
            // When a subquery is present it is printed, and the value list is ignored; otherwise
            // the list is printed inside its own parentheses.
            const std::string items = in.subquery ? print(*in.subquery) : "(" + list(in.list) + ")";
            return std::string(in.negated ? "(not-in " : "(in ") + print(*in.operand) + " " +
                   items + ")";
          },
          [](const Quantified& q) {
            // All maps to "all" and Some to "some"; every other quantifier prints as "any".
            const char* word = q.quantifier == Quantifier::All    ? "all"
                               : q.quantifier == Quantifier::Some ? "some"
                                                                  : "any";
            return "(" + std::string(opName(q.op)) + " " + word + " " + print(*q.left) + " " +
                   print(*q.subquery) + ")";
          },
          [](const Exists& x) { return "(exists " + print(*x.subquery) + ")"; },
          [](const ScalarSubquery& s) { return print(*s.subquery); },
          [](const FunctionCall& f) {
            // A star call prints " *" and an empty argument list prints nothing. A star Count
            // prints as (call Count *), and a call with no arguments prints as (call <name>).
            std::string args = f.star ? " *" : (f.args.empty() ? "" : " " + list(f.args));
            return "(call " + f.name + args + ")";
          },
      },
      e.node);
}

// A star column prints only "*" or "source.*"; its expr and alias are not looked at.
std::string column(const OutputColumn& c) {
  if (c.star) {
    return c.star_source ? name(*c.star_source) + ".*" : "*";
  }
  return print(*c.expr) + aliasOf(c.alias, c.alias_bracketed);
}

std::string external(const std::optional<External>& ext) {
  if (!ext) {
    return "";
  }
  // Appends the connect string in brackets only when it is non-empty, for example  in 'x.mdb'
  // [;pwd].
  return " in '" + ext->path + "'" + (ext->connect.empty() ? "" : " [" + ext->connect + "]");
}

std::string tables(const std::vector<TableRefPtr>& refs) {
  std::string out;
  for (const TableRefPtr& r : refs) {
    out += (out.empty() ? "" : " ") + print(*r);
  }
  return out;
}

std::string print(const TableRef& t) {
  return std::visit(
      Overloaded{
          [](const NamedSource& n) {
            return name(n.name) + external(n.external) + aliasOf(n.alias, n.alias_bracketed);
          },
          [](const DerivedSource& d) {
            return "(derived " + print(*d.query) + aliasOf(d.alias, d.alias_bracketed) + ")";
          },
          [](const Join& j) {
            // Inner and Left are tested explicitly; every other kind prints as right-join.
            const char* kind = j.kind == JoinKind::Inner  ? "inner-join"
                               : j.kind == JoinKind::Left ? "left-join"
                                                          : "right-join";
            return "(" + std::string(kind) + " " + print(*j.left) + " " + print(*j.right) + " " +
                   print(*j.on) + ")";
          },
      },
      t.node);
}

// The result includes its own leading space so callers can append it unconditionally. " asc" is
// printed only when the direction was written and the item is not descending, so ORDER BY N and
// ORDER BY N ASC print differently.
std::string order(const std::vector<OrderItem>& items) {
  if (items.empty()) {
    return "";
  }
  std::string out = " (order";
  for (const OrderItem& item : items) {
    out += " " + print(*item.expr) + (item.descending ? " desc" : "") +
           (item.direction_written && !item.descending ? " asc" : "");
  }
  return out + ")";
}

// Any value other than Distinct and DistinctRow prints nothing.
std::string distinctness(Distinctness d) {
  return d == Distinctness::Distinct      ? " distinct"
         : d == Distinctness::DistinctRow ? " distinctrow"
                                          : "";
}

// Clauses always come out in a fixed order: distinctness, top, cols, into, from, where, group,
// having, order. The cols list is printed even when it is empty, which gives "(cols)".
std::string select(const SelectQuery& q) {
  std::string out = "(select" + distinctness(q.distinct);
  if (q.top) {
    // The top count is text and is copied as it stands; " percent" follows it when flagged.
    out += " top " + q.top->count + (q.top->percent ? " percent" : "");
  }
  out += " (cols";
  for (const OutputColumn& c : q.columns) {
    out += " " + column(c);
  }
  out += ")";
  if (q.into) {
    out += " (into " + name(q.into->name) + external(q.into->external) + ")";
  }
  if (!q.from.empty()) {
    out += " (from " + tables(q.from) + ")";
  }
  if (q.where) {
    out += " (where " + print(*q.where) + ")";
  }
  if (!q.group_by.empty()) {
    out += " (group " + list(q.group_by) + ")";
  }
  if (q.having) {
    out += " (having " + print(*q.having) + ")";
  }
  return out + order(q.order_by) + ")";
}

std::string print(const QueryExpr& q) {
  return std::visit(Overloaded{
                        [](const SelectQuery& s) { return select(s); },
                        [](const TableQuery& t) { return "(table " + name(t.name) + ")"; },
                        [](const UnionQuery& u) {
                          std::string out = "(union";
                          // Each branch whose all flag is set is preceded by " all " instead of a
                          // single space. The union's ORDER BY is printed after the last branch.
                          for (const UnionBranch& b : u.branches) {
                            out += std::string(b.all ? " all " : " ") + print(*b.query);
                          }
                          return out + order(u.order_by) + ")";
                        },
                    },
                    q.node);
}

// Returns "" for a null pointer, so UPDATE and DELETE without WHERE print no where clause.
std::string where(const ExprPtr& e) {
  return e ? " (where " + print(*e) + ")" : "";
}

std::string body(const Statement& s) {
  return std::visit(
      Overloaded{
          [](const QueryExpr& q) { return print(q); },
          [](const TransformQuery& t) {
            // The value column, the select and the pivot expression are always printed. The
            // closing "))" at the end closes both the pivot list and the transform list.
            std::string out = "(transform " + column(t.value) + " " + select(t.select) +
                              " (pivot " + print(*t.pivot);
            // "(in ...)" appears only when an IN list was written, even if that list is empty.
            if (t.has_in) {
              out += " (in " + list(t.pivot_values) + ")";
            }
            return out + "))";
          },
          [](const InsertStatement& i) {
            std::string out = "(insert " + name(i.target) + external(i.external);
            if (!i.columns.empty()) {
              out += " (cols";
              for (const NameRef& c : i.columns) {
                out += " " + name(c);
              }
              out += ")";
            }
            // A source query wins over the values list; without one, the values are printed, and
            // "(values)" appears even when the list is empty.
            return out + (i.source ? " " + print(*i.source) : " (values " + list(i.values) + ")") +
                   ")";
          },
          [](const UpdateStatement& u) {
            std::string out =
                "(update" + distinctness(u.distinct) + " " + tables(u.sources) + " (set";
            for (const Assignment& a : u.assignments) {
              out += " (= " + name(a.target) + " " + print(*a.value) + ")";
            }
            return out + ")" + where(u.where) + ")";
          },
          [](const DeleteStatement& d) {
            std::string out = "(delete" + distinctness(d.distinct);
            for (const OutputColumn& c : d.targets) {
              out += " " + column(c);
            }
            return out + " (from " + tables(d.from) + ")" + where(d.where) + ")";
          },
          [](const NotJetSql& n) { return "(not-jet-sql " + n.reason + ")"; },
      },
      s.body);
}

}  // namespace

// A non-empty parameter list produces a "(parameters (<name> <type text>) ...) " prefix ending in
// a space before the body, and the owner-access flag adds a trailing " owneraccess".
std::string printed(const Statement& statement) {
  std::string out;
  if (!statement.declarations.empty()) {
    out = "(parameters";
    for (const ParameterDecl& d : statement.declarations) {
      out += " (" + name(d.name) + " " + d.type_text + ")";
    }
    out += ") ";
  }
  out += body(statement);
  return statement.owner_access ? out + " owneraccess" : out;
}

std::string printed(const Expr& expr) {
  return print(expr);
}

}  // namespace lumbrel::query::testing

namespace lumbrel::query::testing {
namespace {

// names holds borrowed addresses of NameRef nodes inside the walked statement, appended in
// visiting order, including duplicates.
class NameCollector {
 public:
  std::vector<const NameRef*> names;

  // Literals add nothing. An InList visits both its value list and its subquery, so whichever one
  // is filled contributes.
  void expr(const Expr& e) {
    std::visit(Overloaded{
                   [](const Literal&) {},
                   [&](const NameRef& n) { names.push_back(&n); },
                   [&](const Unary& u) { expr(*u.operand); },
                   [&](const Binary& b) {
                     expr(*b.left);
                     expr(*b.right);
                   },
                   [&](const Like& l) {
                     expr(*l.operand);
                     expr(*l.pattern);
                   },
                   [&](const IsNull& i) { expr(*i.operand); },
                   [&](const Between& b) {
                     expr(*b.operand);
                     expr(*b.low);
                     expr(*b.high);
                   },
                   [&](const InList& in) {
                     expr(*in.operand);
                     exprs(in.list);
                     if (in.subquery) {
                       query(*in.subquery);
                     }
                   },
                   [&](const Quantified& q) {
                     expr(*q.left);
                     query(*q.subquery);
                   },
                   [&](const Exists& x) { query(*x.subquery); },
                   [&](const ScalarSubquery& s) { query(*s.subquery); },
                   [&](const FunctionCall& f) { exprs(f.args); },
               },
               e.node);
  }
  void exprs(const std::vector<ExprPtr>& list) {
    for (const ExprPtr& e : list) {
      expr(*e);
    }
  }
  // A star column adds its source name if it has one; an expression column is walked. A bare "*"
  // adds nothing.
  void columns(const std::vector<OutputColumn>& list) {
    for (const OutputColumn& c : list) {
      if (c.star_source) {
        names.push_back(&*c.star_source);
      }
      if (c.expr) {
        expr(*c.expr);
      }
    }
  }
  // A named source adds only its name; its external path and its alias are not collected.
  void table(const TableRef& t) {
    std::visit(Overloaded{
                   [&](const NamedSource& n) { names.push_back(&n.name); },
                   [&](const DerivedSource& d) { query(*d.query); },
                   [&](const Join& j) {
                     table(*j.left);
                     table(*j.right);
                     expr(*j.on);
                   },
               },
               t.node);
  }
  void tables(const std::vector<TableRefPtr>& list) {
    for (const TableRefPtr& t : list) {
      table(*t);
    }
  }
  void optional(const ExprPtr& e) {
    if (e) {
      expr(*e);
    }
  }
  // The INTO target is collected as well, so a make-table query reports the table it creates.
  void select(const SelectQuery& q) {
    columns(q.columns);
    if (q.into) {
      names.push_back(&q.into->name);
    }
    tables(q.from);
    optional(q.where);
    exprs(q.group_by);
    optional(q.having);
    order(q.order_by);
  }
  void order(const std::vector<OrderItem>& items) {
    for (const OrderItem& item : items) {
      expr(*item.expr);
    }
  }
  void query(const QueryExpr& q) {
    std::visit(Overloaded{
                   [&](const SelectQuery& s) { select(s); },
                   [&](const TableQuery& t) { names.push_back(&t.name); },
                   [&](const UnionQuery& u) {
                     for (const UnionBranch& b : u.branches) {
                       query(*b.query);
                     }
                     order(u.order_by);
                   },
               },
               q.node);
  }
  void statement(const Statement& s) {
    std::visit(Overloaded{
                   [&](const QueryExpr& q) { query(q); },
                   [&](const TransformQuery& t) {
                     // The transform's value column is dereferenced through expr directly, so it
                     // must carry an expression; its star_source is not looked at here, unlike in
                     // columns().
                     expr(*t.value.expr);
                     select(t.select);
                     expr(*t.pivot);
                     exprs(t.pivot_values);
                   },
                   [&](const InsertStatement& i) {
                     // The insert target and each listed column are collected. The source query
                     // and the values are then both walked, so whichever one is filled
                     // contributes.
                     names.push_back(&i.target);
                     for (const NameRef& c : i.columns) {
                       names.push_back(&c);
                     }
                     if (i.source) {
                       query(*i.source);
                     }
                     exprs(i.values);
                   },
                   [&](const UpdateStatement& u) {
                     tables(u.sources);
                     for (const Assignment& a : u.assignments) {
                       names.push_back(&a.target);
                       expr(*a.value);
                     }
                     optional(u.where);
                   },
                   [&](const DeleteStatement& d) {
                     columns(d.targets);
                     tables(d.from);
                     optional(d.where);
                   },
                   [](const NotJetSql&) {},
               },
               s.body);
  }
};

}  // namespace

// Returns a copy of the pointer vector; the pointers still refer into the given statement.
std::vector<const NameRef*> namesOf(const Statement& statement) {
  NameCollector collector;
  collector.statement(statement);
  return collector.names;
}

}  // namespace lumbrel::query::testing
