/*
 * Resolves a parsed Jet statement against a catalogue of tables and stored queries. It binds every
 * name to a source, column, output alias or parameter, gives each expression a value type, and
 * works out the result columns as Jet would name them. One Context serves a whole top-level
 * resolution: it keeps case-insensitive lookup maps, a cache of each stored query's result
 * columns, and the set of queries being resolved, which is used to spot cycles and nesting past 50
 * levels. StatementResolver walks the statement and builds a chain of Scopes from FROM items;
 * reading a stored query calls Context::columnsOf, which parses it and resolves it with a new
 * StatementResolver on the same Context. Problems go into the statement, and cycle problems are
 * also copied up to the top statement by resolveIn.
 */
#include "query/resolver.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/text.h"
#include "query/expression_types.h"
#include "query/jet_parser.h"

namespace lumbrel::query {
namespace {

// Merges several lambdas into one visitor for std::visit; the deduction guide below lets it be
// built straight from lambdas without naming their types.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// ASCII case-insensitive; every name match in this file goes through here, so table, query,
// column, alias and parameter names all compare without regard to case.
bool sameName(std::string_view a, std::string_view b) {
  return equalsIgnoringAsciiCase(a, b);
}

// The name by which Jet asks for a parameter: the parts without brackets, joined by the
// separators they were written with.
std::string referenceName(const NameRef& ref) {
  // Example: parts Forms (separator '\0'), Orders ('!') and OrderID ('!') give
  // "Forms!Orders!OrderID". A one-bracket declaration [Forms!Orders!OrderID] yields the same text,
  // so both forms find one parameter.
  std::string out;
  for (const NamePart& p : ref.parts) {
    if (p.separator != '\0') {
      out += p.separator;
    }
    out += p.text;
  }
  return out;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  // The size test comes first, so substr never runs on text shorter than the prefix.
  return text.size() >= start.size() && sameName(text.substr(0, start.size()), start);
}

// Forms![Orders]!OrderID, or the whole reference in one bracket as a declaration may name it
// ([Forms!Orders!OrderID]).
bool isFormReference(const NameRef& ref) {
  // A single part is the one-bracket form and needs the "Forms!" or "Reports!" prefix, so a bare
  // one-part name Forms is not a form reference; with several parts only the first is checked.
  if (ref.parts.size() == 1) {
    const std::string& text = ref.parts[0].text;
    return startsWithIgnoringCase(text, "Forms!") || startsWithIgnoringCase(text, "Reports!");
  }
  return sameName(ref.parts[0].text, "Forms") || sameName(ref.parts[0].text, "Reports");
}

// The operators whose two operands teach each other a type through compared().
bool isComparison(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::Less:
    case BinaryOp::Greater:
    case BinaryOp::LessEqual:
    case BinaryOp::GreaterEqual:
      return true;
    default:
      return false;
  }
}

// Jet reads at most 50 levels of queries over queries.
constexpr std::size_t kMaxQueryNesting = 50;

using Columns = std::optional<std::vector<ResultColumn>>;  // nullopt: cannot be known

// A FROM item as the names of its SELECT see it.
struct Range {
  // Ranges are matched against this for qualified names and T.*; derived sources with no alias
  // expose "".
  std::string exposed;  // the alias, else the name as written
  SourceKind kind = SourceKind::Unresolved;
  std::string source;  // catalogue name
  // nullopt for external and unresolved sources, cyclic or too-deep queries, and anything whose
  // own columns are unknown.
  Columns columns;
};

// outer links a subquery's scope to the enclosing one, so correlated names can bind outward; it is
// null at the top.
struct Scope {
  std::vector<Range> ranges;
  const Scope* outer = nullptr;
  SelectQuery* select = nullptr;  // whose output aliases a name may reuse
};

// What a statement's resolution shares with the resolutions of the stored queries it reads.
class Context {
 public:
  // Keys are lowercased so lookups ignore case; on two names differing only in case, emplace keeps
  // the first. The stored pointers point into the catalogue, which must outlive the Context.
  explicit Context(const Catalogue& catalogue) {
    for (const Table& t : catalogue.tables) {
      tables_.emplace(lowerAscii(t.name), &t);
    }
    for (const Query& q : catalogue.queries) {
      queries_.emplace(lowerAscii(q.name), &q);
    }
  }

  const Table* table(const std::string& name) const {
    auto it = tables_.find(lowerAscii(name));
    return it == tables_.end() ? nullptr : it->second;
  }
  const Query* query(const std::string& name) const {
    auto it = queries_.find(lowerAscii(name));
    return it == queries_.end() ? nullptr : it->second;
  }

  // A set, not a stack: depth() is the number of distinct queries currently being resolved, which
  // sourceColumns compares with kMaxQueryNesting.
  void enter(const std::string& name) { in_progress_.insert(lowerAscii(name)); }
  void leave(const std::string& name) { in_progress_.erase(lowerAscii(name)); }
  std::size_t depth() const { return in_progress_.size(); }
  bool inProgress(const std::string& name) const {
    return in_progress_.count(lowerAscii(name)) > 0;
  }

  // Queries found reading themselves, or nested too deep, each a sentence for the user.
  std::vector<std::string> cycles;

  // The result columns of a stored query, resolved once. A query being resolved further up
  // (a cycle) is asked for by the caller's inProgress() first.
  Columns columnsOf(const Query& query);

 private:
  std::unordered_map<std::string, const Table*> tables_;
  std::unordered_map<std::string, const Query*> queries_;
  // Holds nullopt results too, so a query that failed to parse or resolve is not tried again.
  std::map<std::string, Columns> cache_;
  std::set<std::string> in_progress_;
};

// Only the name is filled in; the other fields keep their defaults, so the type is whatever
// ResultColumn defaults to.
ResultColumn untyped(const std::string& name) {
  ResultColumn c;
  c.name = name;
  return c;
}

// A name bound to a column of a FROM item (of unknown type when the item's columns are unknown).
Binding columnBinding(const Range& r, const ResultColumn& c) {
  // Copies the column's type details into the binding so later steps need not look the column up
  // again.
  Binding b;
  b.kind = BindingKind::Column;
  b.source_kind = r.kind;
  b.source = r.source;
  b.range = r.exposed;
  b.column = c.name;
  b.data_type = c.data_type;
  b.max_length = c.max_length;
  b.type = c.type;
  return b;
}

// Fields in ResultColumn order: name, value type, OLE DB type code, maximum length.
ResultColumn columnOf(const Column& c) {
  return {c.name, valueTypeOf(c), c.data_type, c.max_length};
}

class StatementResolver {
 public:
  // Both references are kept; the statement is changed in place (bindings, types, parameters,
  // problems, uses).
  StatementResolver(Context& ctx, Statement& statement) : ctx_(ctx), s_(statement) {}

  // Two passes: the second types again with what the first learnt of undeclared parameters
  // from the values they are compared with.
  Columns run() {
    // Declared parameters are entered before any name is resolved, so parameter() finds them
    // instead of adding undeclared ones of the same name.
    declareParameters();
    Columns result;
    // Each pass walks the whole body. name() clears bindings first, and problem() and use() skip
    // duplicates, so the second pass rebinds without adding repeats; its columns are the ones
    // returned.
    for (pass_ = 1; pass_ <= 2; ++pass_) {
      result = body();
    }
    return result;
  }

 private:
  void declareParameters();
  Columns body();
  Columns transform(TransformQuery& t);
  void insert(InsertStatement& ins);
  void update(UpdateStatement& u);
  void remove(DeleteStatement& d);

  Columns queryExpr(QueryExpr& q, const Scope* outer);
  Columns select(SelectQuery& q, const Scope* outer);
  Columns tableQuery(NameRef& ref);
  Columns resultColumns(SelectQuery& q, const Scope& scope);
  void addRanges(TableRef& ref, Scope& scope);
  Range namedRange(TableRef& ref, NamedSource& n);
  Columns sourceColumns(const std::string& name, SourceKind& kind, std::string& source);
  void bindStar(NameRef& ref, const Scope& scope);

  ValueType expr(Expr& e, const Scope& scope, bool aliases);
  ValueType name(NameRef& ref, const Scope& scope, bool aliases);
  bool columnInScope(NameRef& ref, const Scope& scope, bool aliases);
  bool qualifiedColumn(NameRef& ref, const Scope& scope);
  bool outputAlias(NameRef& ref, const Scope& scope);
  ValueType parameter(NameRef& ref);
  ValueType subquery(QueryExpr& q, const Scope& scope);
  void compared(const Expr& a, const Expr& b, bool as_text);
  void learn(const Expr& param, ValueType type);
  void assigned(const Expr& value, ValueType target) { learn(value, target); }

  // Linear, case-insensitive search; the pointer points into s_.parameters.
  ResolvedParameter* findParameter(const std::string& name) {
    for (ResolvedParameter& p : s_.parameters) {
      if (sameName(p.name, name)) {
        return &p;
      }
    }
    return nullptr;
  }
  // Skips duplicates because run() resolves the body twice and would otherwise report everything
  // twice.
  void problem(const std::string& what) {
    if (std::find(s_.problems.begin(), s_.problems.end(), what) == s_.problems.end()) {
      s_.problems.push_back(what);
    }
  }
  // A problem of the stored queries read, which the statement whose resolution started it all
  // must hear, however deep it was found.
  void tellEveryone(const std::string& what) {
    // problem() alone reaches only the statement being resolved, which for a nested stored query
    // is thrown away in columnsOf; ctx_.cycles is copied into the top statement by resolveIn.
    problem(what);
    if (std::find(ctx_.cycles.begin(), ctx_.cycles.end(), what) == ctx_.cycles.end()) {
      ctx_.cycles.push_back(what);
    }
  }
  void use(const std::string& query) {
    // Each stored query read is listed once, in its catalogue spelling.
    if (std::none_of(s_.uses.begin(), s_.uses.end(),
                     [&](const std::string& u) { return sameName(u, query); })) {
      s_.uses.push_back(query);
    }
  }
  std::string written(const Span& span) const {
    // Span offsets index the statement's own text, giving the source exactly as written, brackets
    // included.
    return s_.text.substr(span.begin, span.end - span.begin);
  }

  Context& ctx_;
  Statement& s_;
  int pass_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Statements

void StatementResolver::declareParameters() {
  // When a name is declared twice, the first declaration wins; later ones are skipped.
  for (const ParameterDecl& d : s_.declarations) {
    const std::string name = referenceName(d.name);
    if (findParameter(name) != nullptr) {
      continue;
    }
    ResolvedParameter p;
    p.name = name;
    p.as_written = written(d.name.span);
    p.type = valueTypeOf(d.type);
    // learn() checks declared and never retypes a declared parameter.
    p.declared = d.type;
    p.size = d.size;
    p.scale = d.scale;
    p.form_reference = isFormReference(d.name);
    s_.parameters.push_back(std::move(p));
  }
}

Columns StatementResolver::body() {
  // Action statements give a known, empty column list; text that is not Jet SQL gives nullopt,
  // meaning the columns cannot be known.
  return std::visit(Overloaded{
                        [&](QueryExpr& q) { return queryExpr(q, nullptr); },
                        [&](TransformQuery& t) { return transform(t); },
                        [&](InsertStatement& i) -> Columns {
                          insert(i);
                          return std::vector<ResultColumn>{};
                        },
                        [&](UpdateStatement& u) -> Columns {
                          update(u);
                          return std::vector<ResultColumn>{};
                        },
                        [&](DeleteStatement& d) -> Columns {
                          remove(d);
                          return std::vector<ResultColumn>{};
                        },
                        [&](NotJetSql&) -> Columns { return std::nullopt; },
                    },
                    s_.body);
}

// Crosstab: the value and pivot expressions are typed against their own scope of the same FROM
// items, with no output aliases. select() builds its own scope for the row headings.
Columns StatementResolver::transform(TransformQuery& t) {
  Scope scope;
  for (TableRefPtr& ref : t.select.from) {
    addRanges(*ref, scope);
  }
  scope.select = &t.select;
  Columns columns = select(t.select, nullptr);
  t.value.type = expr(*t.value.expr, scope, false);
  expr(*t.pivot, scope, false);
  for (ExprPtr& v : t.pivot_values) {
    expr(*v, scope, false);
  }
  // With no IN list the pivot columns depend on the data, so the result is unknown; it is also
  // unknown when the row-heading columns are.
  if (!t.has_in || !columns) {
    return std::nullopt;  // the columns come from the data
  }
  for (const ExprPtr& v : t.pivot_values) {
    const Literal* lit = std::get_if<Literal>(&v->node);
    // Each IN value adds one column after the row headings, in order, named by the literal's text
    // or else by its source text, and typed like the aggregated value.
    columns->push_back({lit != nullptr ? lit->text : written(v->span), t.value.type, 0, 0});
  }
  return columns;
}

void StatementResolver::insert(InsertStatement& ins) {
  SourceKind kind = SourceKind::Unresolved;
  std::string source;
  Scope target;
  // An external target has no known columns, so its column list is left unbound.
  if (!ins.external) {
    Range r;
    // The target scope holds only the target table, so the INSERT column list can bind nowhere
    // else.
    r.exposed = ins.target.parts.back().text;
    r.columns = sourceColumns(referenceName(ins.target), r.kind, r.source);
    kind = r.kind;
    source = r.source;
    target.ranges.push_back(std::move(r));
  }
  ins.target.binding.kind = BindingKind::Source;
  ins.target.binding.source_kind = ins.external ? SourceKind::External : kind;
  ins.target.binding.source = source;
  for (NameRef& c : ins.columns) {
    if (!target.ranges.empty()) {
      columnInScope(c, target, false);
    }
  }
  if (ins.source) {
    // INSERT … SELECT: the source query has no outer scope.
    queryExpr(*ins.source, nullptr);
  }
  // VALUES items see no columns, so any name there becomes a parameter. assigned() then gives an
  // undeclared one the type of the column in the same position; for example, INSERT INTO T (Qty)
  // VALUES (x) types x like Qty.
  const Scope empty;
  for (std::size_t i = 0; i < ins.values.size(); ++i) {
    expr(*ins.values[i], empty, false);
    // Only positions that have a column in the list which bound to a column teach a type.
    if (i < ins.columns.size() && ins.columns[i].binding.kind == BindingKind::Column) {
      assigned(*ins.values[i], ins.columns[i].binding.type);
    }
  }
}

void StatementResolver::update(UpdateStatement& u) {
  Scope scope;
  for (TableRefPtr& ref : u.sources) {
    addRanges(*ref, scope);
  }
  for (Assignment& a : u.assignments) {
    // The SET target resolves like any other name in the sources' scope, so its type can teach an
    // undeclared parameter on the right.
    const ValueType target = name(a.target, scope, false);
    expr(*a.value, scope, false);
    assigned(*a.value, target);
  }
  if (u.where) {
    expr(*u.where, scope, false);
  }
}

void StatementResolver::remove(DeleteStatement& d) {
  Scope scope;
  for (TableRefPtr& ref : d.from) {
    addRanges(*ref, scope);
  }
  // Targets such as T.* are bound to FROM items; expression targets are typed.
  for (OutputColumn& c : d.targets) {
    if (c.star_source) {
      bindStar(*c.star_source, scope);
    } else if (c.expr) {
      c.type = expr(*c.expr, scope, false);
    }
  }
  if (d.where) {
    expr(*d.where, scope, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Queries and their FROM

Columns StatementResolver::queryExpr(QueryExpr& q, const Scope* outer) {
  return std::visit(Overloaded{
                        [&](SelectQuery& s) { return select(s, outer); },
                        [&](TableQuery& t) { return tableQuery(t.name); },
                        [&](UnionQuery& u) -> Columns {
                          // The first branch names the columns. A later branch widens each
                          // column's type through commonType only when both column lists are known
                          // and the counts match; otherwise it changes nothing. An unknown first
                          // branch makes the whole union unknown.
                          Columns first;
                          for (std::size_t i = 0; i < u.branches.size(); ++i) {
                            Columns c = queryExpr(*u.branches[i].query, outer);
                            if (i == 0) {
                              first = std::move(c);
                            } else if (first && c && c->size() == first->size()) {
                              for (std::size_t k = 0; k < c->size(); ++k) {
                                (*first)[k].type = commonType((*first)[k].type, (*c)[k].type);
                              }
                            }
                          }
                          // ORDER BY names the union's columns, as its first SELECT names them.
                          Scope scope;
                          scope.outer = outer;
                          // One unnamed derived range holding the union's columns, so unqualified
                          // ORDER BY names bind to them, and to outer scopes when nested.
                          scope.ranges.push_back(Range{"", SourceKind::Derived, "", first});
                          for (OrderItem& item : u.order_by) {
                            expr(*item.expr, scope, false);
                          }
                          return first;
                        },
                    },
                    q.node);
}

Columns StatementResolver::tableQuery(NameRef& ref) {
  Range r;
  r.columns = sourceColumns(referenceName(ref), r.kind, r.source);
  ref.binding.kind = BindingKind::Source;
  ref.binding.source_kind = r.kind;
  ref.binding.source = r.source;
  // The TABLE form has no alias, so the range is the catalogue name.
  ref.binding.range = r.source;
  return r.columns;
}

Columns StatementResolver::select(SelectQuery& q, const Scope* outer) {
  // FROM is resolved first so every later clause can see its ranges; derived tables in FROM get
  // only the outer scope, never sibling ranges.
  Scope scope;
  scope.outer = outer;
  for (TableRefPtr& ref : q.from) {
    addRanges(*ref, scope);
  }
  scope.select = &q;
  if (q.into) {
    q.into->name.binding.kind = BindingKind::Source;
    // An INTO target is not looked up: it is marked as a table, or external, under the name as
    // written.
    q.into->name.binding.source_kind = q.into->external ? SourceKind::External : SourceKind::Table;
    q.into->name.binding.source = referenceName(q.into->name);
  }
  for (OutputColumn& c : q.columns) {
    if (c.star_source) {
      bindStar(*c.star_source, scope);
    } else if (c.expr) {
      // Output columns and ORDER BY (aliases true) may name output aliases of this SELECT; WHERE,
      // GROUP BY and HAVING may not. An alias used before the column that defines it takes that
      // column's type from the previous pass, or its initial type on the first.
      c.type = expr(*c.expr, scope, true);
    }
  }
  if (q.where) {
    expr(*q.where, scope, false);
  }
  for (ExprPtr& g : q.group_by) {
    expr(*g, scope, false);
  }
  if (q.having) {
    expr(*q.having, scope, false);
  }
  for (OrderItem& item : q.order_by) {
    expr(*item.expr, scope, true);
  }
  return resultColumns(q, scope);
}

// The result columns as Jet names them: aliases, column names, "Expr1000"… for other
// expressions, and "table.column" where two would share a name (as jetResultColumns of the
// reader names those of a query it rebuilds).
Columns StatementResolver::resultColumns(SelectQuery& q, const Scope& scope) {
  // table is the qualifier used only to tell clashing names apart; aliased items never take it.
  struct Item {
    std::string table;
    ResultColumn column;
    bool aliased = false;
    OutputColumn* output = nullptr;
  };
  std::vector<Item> items;
  bool known = true;
  // A star over a range whose columns are unknown makes the whole result unknown, though the loop
  // still goes on to set names.
  auto expand = [&](const Range& r) {
    if (!r.columns) {
      known = false;
      return;
    }
    for (const ResultColumn& c : *r.columns) {
      items.push_back({r.exposed, c, false, nullptr});
    }
  };
  // Unnamed expressions are numbered in order from 1000: SELECT a+1, b*2 gives Expr1000 and
  // Expr1001.
  int expr_number = 1000;
  for (OutputColumn& c : q.columns) {
    if (c.star) {
      // T.* whose T did not bind to a FROM item makes the result unknown.
      if (c.star_source && c.star_source->binding.kind != BindingKind::Source) {
        known = false;
      }
      for (const Range& r : scope.ranges) {
        if (!c.star_source || sameName(r.exposed, c.star_source->binding.range)) {
          expand(r);
        }
      }
      continue;
    }
    const NameRef* ref = std::get_if<NameRef>(&c.expr->node);
    const bool column = ref != nullptr && ref->binding.kind == BindingKind::Column;
    // Only a plain column reference carries its column's OLE DB type and length; other expressions
    // get zeros.
    ResultColumn rc{"", c.type, column ? ref->binding.data_type : std::uint16_t{0},
                    column ? ref->binding.max_length : 0};
    if (c.alias) {
      rc.name = *c.alias;
      items.push_back({"", rc, true, &c});
    } else if (column && ref->parts.size() <= 2) {
      rc.name = ref->parts.back().text;
      items.push_back({ref->parts.size() == 2 ? ref->parts[0].text : "", rc, false, &c});
    } else {
      rc.name = "Expr" + std::to_string(expr_number++);
      items.push_back({"", rc, true, &c});
    }
  }
  // Counted case-insensitively over all items, aliases included. SELECT A.ID, B.ID counts "id"
  // twice, so they become A.ID and B.ID; SELECT ID AS X, B.X leaves the alias X and renames the
  // other to B.X.
  std::map<std::string, int> count;
  for (const Item& item : items) {
    ++count[lowerAscii(item.column.name)];
  }
  std::vector<ResultColumn> out;
  for (Item& item : items) {
    if (!item.aliased && !item.table.empty() && count[lowerAscii(item.column.name)] > 1) {
      item.column.name = item.table + "." + item.column.name;
    }
    if (item.output != nullptr) {
      // Star items have no output column; the chosen name is written back to the others even when
      // the result is unknown.
      item.output->result_name = item.column.name;
    }
    out.push_back(item.column);
  }
  return known ? Columns(std::move(out)) : std::nullopt;
}

void StatementResolver::addRanges(TableRef& ref, Scope& scope) {
  // A join adds its left then its right side before typing ON, so ON sees both and all ranges
  // added to this scope before them.
  std::visit(Overloaded{
                 [&](NamedSource& n) { scope.ranges.push_back(namedRange(ref, n)); },
                 [&](DerivedSource& d) {
                   Range r;
                   r.kind = SourceKind::Derived;
                   r.exposed = d.alias.value_or("");
                   r.columns = queryExpr(*d.query, scope.outer);
                   ref.source_kind = SourceKind::Derived;
                   scope.ranges.push_back(std::move(r));
                 },
                 [&](Join& j) {
                   addRanges(*j.left, scope);
                   addRanges(*j.right, scope);
                   expr(*j.on, scope, false);
                 },
             },
             ref.node);
}

Range StatementResolver::namedRange(TableRef& ref, NamedSource& n) {
  Range r;
  // Without an alias, a range is named by the last part of its name.
  r.exposed = n.alias.value_or(n.name.parts.back().text);
  if (n.external) {
    r.kind = SourceKind::External;
  } else if (n.name.parts.size() == 1) {
    r.columns = sourceColumns(n.name.parts[0].text, r.kind, r.source);
  } else {
    // A multi-part name that is not external is reported and left unresolved.
    problem("FROM 子句中的 " + written(n.name.span) + " 既不是本文件的表,也不是本文件的查询");
  }
  ref.source_kind = r.kind;
  ref.source = r.source;
  n.name.binding.kind = BindingKind::Source;
  n.name.binding.source_kind = r.kind;
  n.name.binding.source = r.source;
  // An unresolved source exposes no range name to bindings.
  n.name.binding.range = r.kind == SourceKind::Unresolved ? "" : r.exposed;
  // External and unresolved sources always have unknown columns. columnInScope's fallback skips
  // unresolved ones, so names that could belong to them become parameters instead.
  if (r.kind == SourceKind::Unresolved || r.kind == SourceKind::External) {
    r.columns.reset();
  }
  return r;
}

// A table or stored query by name: its kind, catalogue name and columns; a problem when the file
// has neither.
Columns StatementResolver::sourceColumns(const std::string& name, SourceKind& kind,
                                         std::string& source) {
  // Tables are looked up before queries, so a table wins when both have the name.
  if (const Table* t = ctx_.table(name)) {
    kind = SourceKind::Table;
    source = t->name;
    std::vector<ResultColumn> columns;
    for (const Column& c : t->columns) {
      columns.push_back(columnOf(c));
    }
    return columns;
  }
  if (const Query* q = ctx_.query(name)) {
    kind = SourceKind::Query;
    source = q->name;
    // The query counts as used even if the depth or cycle check below rejects it.
    use(q->name);
    // resolveQuery enters the top query, so its own level counts toward the 50.
    if (ctx_.depth() >= kMaxQueryNesting) {
      tellEveryone("查询 [" + q->name + "] 处的查询一层读一层,超过了 " +
                   std::to_string(kMaxQueryNesting) + " 层");
      return std::nullopt;
    }
    if (ctx_.inProgress(q->name)) {
      tellEveryone("查询 [" + q->name + "] 经由它读取的查询又读取了它自己");
      return std::nullopt;
    }
    return ctx_.columnsOf(*q);
  }
  problem("[" + name + "] 既不是本文件的表,也不是本文件的查询");
  return std::nullopt;
}

// Matches the whole joined reference name against each range's exposed name; the first match wins.
void StatementResolver::bindStar(NameRef& ref, const Scope& scope) {
  for (const Range& r : scope.ranges) {
    if (sameName(r.exposed, referenceName(ref))) {
      ref.binding.kind = BindingKind::Source;
      ref.binding.source_kind = r.kind;
      ref.binding.source = r.source;
      ref.binding.range = r.exposed;
      return;
    }
  }
  problem(written(ref.span) + ".* 不是 FROM 子句中的表或查询");
}

// ---------------------------------------------------------------------------------------------
// Expressions

ValueType StatementResolver::expr(Expr& e, const Scope& scope, bool aliases) {
  // Storing the type on each node lets compared() read both operands' types afterwards.
  e.type =
      std::visit(Overloaded{
                     [&](Literal& l) { return literalType(l); },
                     [&](NameRef& n) { return name(n, scope, aliases); },
                     [&](Unary& u) { return unaryType(u.op, expr(*u.operand, scope, aliases)); },
                     [&](Binary& b) {
                       // Both operands are typed before compared(), so their types are ready. Two
                       // undeclared parameters compared with each other are both Unknown and teach
                       // each other nothing.
                       const ValueType l = expr(*b.left, scope, aliases);
                       const ValueType r = expr(*b.right, scope, aliases);
                       if (isComparison(b.op)) {
                         compared(*b.left, *b.right, false);
                       }
                       return binaryType(b.op, l, r);
                     },
                     [&](Like& l) {
                       expr(*l.operand, scope, aliases);
                       expr(*l.pattern, scope, aliases);
                       compared(*l.operand, *l.pattern, true);
                       return ValueType::Boolean;
                     },
                     [&](IsNull& i) {
                       expr(*i.operand, scope, aliases);
                       return ValueType::Boolean;
                     },
                     [&](Between& b) {
                       expr(*b.operand, scope, aliases);
                       expr(*b.low, scope, aliases);
                       expr(*b.high, scope, aliases);
                       compared(*b.operand, *b.low, false);
                       compared(*b.operand, *b.high, false);
                       return ValueType::Boolean;
                     },
                     [&](InList& in) {
                       expr(*in.operand, scope, aliases);
                       for (ExprPtr& item : in.list) {
                         expr(*item, scope, aliases);
                         compared(*in.operand, *item, false);
                       }
                       // A subquery's column is not compared with the operand, so it teaches no
                       // type.
                       if (in.subquery) {
                         subquery(*in.subquery, scope);
                       }
                       return ValueType::Boolean;
                     },
                     [&](Quantified& q) {
                       expr(*q.left, scope, aliases);
                       subquery(*q.subquery, scope);
                       return ValueType::Boolean;
                     },
                     [&](Exists& x) {
                       subquery(*x.subquery, scope);
                       return ValueType::Boolean;
                     },
                     [&](ScalarSubquery& s) { return subquery(*s.subquery, scope); },
                     [&](FunctionCall& f) {
                       std::vector<ValueType> args;
                       for (ExprPtr& a : f.args) {
                         args.push_back(expr(*a, scope, aliases));
                       }
                       return functionType(f.name, args);
                     },
                 },
                 e.node);
  return e.type;
}

ValueType StatementResolver::subquery(QueryExpr& q, const Scope& scope) {
  Columns c = queryExpr(q, &scope);
  // The type of the subquery's first column; Unknown when its columns are unknown or empty.
  return c && !c->empty() ? c->front().type : ValueType::Unknown;
}

// An undeclared parameter compared with a value of known type, or stored into a column, takes
// that type (a Like pattern or what is matched against one is text).
void StatementResolver::learn(const Expr& param, ValueType type) {
  const NameRef* ref = std::get_if<NameRef>(&param.node);
  // Only a bare parameter name learns; a parameter inside a larger expression such as x + 1 does
  // not.
  if (ref == nullptr || ref->binding.kind != BindingKind::Parameter) {
    return;
  }
  ResolvedParameter* p = findParameter(ref->binding.parameter);
  // The first known type learnt sticks: a parameter already typed, declared, or offered Unknown or
  // Null is left alone.
  if (p != nullptr && !p->declared && p->type == ValueType::Unknown && type != ValueType::Unknown &&
      type != ValueType::Null) {
    p->type = type;
  }
}

void StatementResolver::compared(const Expr& a, const Expr& b, bool as_text) {
  // Example: Qty = x with Qty a Long column teaches x Long. Expressions typed before the lesson in
  // the first pass see x as Unknown, and the second pass retypes them.
  learn(a, as_text ? ValueType::Text : b.type);
  learn(b, as_text ? ValueType::Text : a.type);
}

ValueType StatementResolver::name(NameRef& ref, const Scope& scope, bool aliases) {
  // Clearing the binding drops what the previous pass bound. Form references and names of three or
  // more parts always become parameters.
  ref.binding = Binding{};
  if (!isFormReference(ref) && ref.parts.size() <= 2 && columnInScope(ref, scope, aliases)) {
    if (ref.binding.kind == BindingKind::OutputAlias) {
      return scope.select->columns[ref.binding.output_index].type;
    }
    return ref.binding.type;
  }
  return parameter(ref);
}

// Binds a one- or two-part name to a column of the innermost scope that has it.
bool StatementResolver::columnInScope(NameRef& ref, const Scope& scope, bool aliases) {
  // Searched from the innermost scope outward; the first scope that binds the name wins.
  for (const Scope* s = &scope; s != nullptr; s = s->outer) {
    if (ref.parts.size() == 2) {
      if (qualifiedColumn(ref, *s)) {
        return true;
      }
      // A qualified name that no range of this scope holds is tried in the outer scopes too.
      continue;
    }
    const std::string& column = ref.parts[0].text;
    const Range* found = nullptr;
    for (const Range& r : s->ranges) {
      if (!r.columns) {
        continue;
      }
      for (const ResultColumn& c : *r.columns) {
        if (!sameName(c.name, column)) {
          continue;
        }
        // The same column name in two different ranges is reported, and the first binding is kept;
        // a repeat within one range just rebinds to the later column.
        if (found != nullptr && found != &r) {
          problem("名称 " + written(ref.span) + " 既可指 [" + found->exposed + "] 的列,也可指 [" +
                  r.exposed + "] 的列");
          return true;
        }
        found = &r;
        ref.binding = columnBinding(r, c);
      }
    }
    if (found != nullptr) {
      return true;
    }
    // Real columns win over output aliases, and aliases count only in the innermost scope.
    if (s == &scope && aliases && outputAlias(ref, *s)) {
      return true;
    }
    // A source whose columns cannot be known may hold it.
    for (const Range& r : s->ranges) {
      // The first range with unknown columns, if not unresolved, takes any name no known column
      // matched, untyped.
      if (!r.columns && r.kind != SourceKind::Unresolved) {
        ref.binding = columnBinding(r, untyped(column));
        return true;
      }
    }
  }
  return false;
}

bool StatementResolver::qualifiedColumn(NameRef& ref, const Scope& scope) {
  // The first range with the qualifier decides: one with unknown columns accepts any column name.
  for (const Range& r : scope.ranges) {
    if (!sameName(r.exposed, ref.parts[0].text)) {
      continue;
    }
    if (!r.columns) {
      ref.binding = columnBinding(r, untyped(ref.parts[1].text));
      return true;
    }
    for (const ResultColumn& c : *r.columns) {
      if (sameName(c.name, ref.parts[1].text)) {
        ref.binding = columnBinding(r, c);
        return true;
      }
    }
    return false;  // t.nothing: Jet asks for it as a parameter
  }
  return false;
}

bool StatementResolver::outputAlias(NameRef& ref, const Scope& scope) {
  // Null outside a SELECT, for example in a union's ORDER BY scope.
  if (scope.select == nullptr) {
    return false;
  }
  const auto& columns = scope.select->columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].alias && sameName(*columns[i].alias, ref.parts[0].text)) {
      ref.binding.kind = BindingKind::OutputAlias;
      ref.binding.column = *columns[i].alias;
      ref.binding.output_index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

ValueType StatementResolver::parameter(NameRef& ref) {
  const std::string key = referenceName(ref);
  ResolvedParameter* p = findParameter(key);
  // A name that bound nowhere becomes a new parameter with no declaration and the default type,
  // added after the declared ones; pass two finds it again by name.
  if (p == nullptr) {
    ResolvedParameter added;
    added.name = key;
    added.as_written = written(ref.span);
    added.form_reference = isFormReference(ref);
    s_.parameters.push_back(std::move(added));
    p = &s_.parameters.back();
  }
  ref.binding.kind = BindingKind::Parameter;
  ref.binding.parameter = p->name;
  return p->type;
}

Columns Context::columnsOf(const Query& query) {
  // Cached by lowercased name, so each stored query is parsed and resolved at most once per
  // Context.
  const std::string key = lowerAscii(query.name);
  if (auto hit = cache_.find(key); hit != cache_.end()) {
    return hit->second;
  }
  Columns columns;
  try {
    // Parsed before enter(), so a parse failure never leaves the name marked as in progress.
    Statement s = parseStoredQuery(query);
    enter(query.name);
    // The nested statement shares this Context, so cycles it finds reach ctx.cycles; its other
    // problems stay in s and are dropped.
    columns = StatementResolver(*this, s).run();
    leave(query.name);
    cache_[key] = columns;
    return columns;
  } catch (const ParseError&) {
    columns.reset();  // its own translation says why
  }
  cache_[key] = columns;
  return columns;
}

}  // namespace

ValueType valueTypeOf(const Column& column) {
  // Maps OLE DB column type codes; codes not listed give Unknown.
  switch (column.data_type) {
    case oledb::kSmallInt:
      return ValueType::Integer;
    case oledb::kInteger:
      return ValueType::Long;
    case oledb::kSingle:
      return ValueType::Single;
    case oledb::kDouble:
      return ValueType::Double;
    case oledb::kCurrency:
      return ValueType::Currency;
    case oledb::kDate:
      return ValueType::Date;
    case oledb::kBoolean:
      return ValueType::Boolean;
    case oledb::kUnsignedTinyInt:
      return ValueType::Byte;
    case oledb::kGuid:
      return ValueType::Guid;
    case oledb::kBinary:
      // Binary is long when flagged or when it has no maximum length; text with no maximum length
      // is Memo.
      return column.long_binary || column.max_length == 0 ? ValueType::LongBinary
                                                          : ValueType::Binary;
    case oledb::kWChar:
      return column.max_length == 0 ? ValueType::Memo : ValueType::Text;
    case oledb::kNumeric:
      return ValueType::Decimal;
    default:
      return ValueType::Unknown;
  }
}

ValueType valueTypeOf(JetType type) {
  switch (type) {
    case JetType::Boolean:
      return ValueType::Boolean;
    case JetType::Byte:
      return ValueType::Byte;
    case JetType::Short:
      return ValueType::Integer;
    case JetType::Long:
      return ValueType::Long;
    case JetType::Single:
      return ValueType::Single;
    case JetType::Double:
      return ValueType::Double;
    case JetType::Currency:
      return ValueType::Currency;
    case JetType::Decimal:
      return ValueType::Decimal;
    case JetType::DateTime:
      return ValueType::Date;
    case JetType::Text:
      return ValueType::Text;
    case JetType::Memo:
      return ValueType::Memo;
    case JetType::Binary:
      return ValueType::Binary;
    case JetType::LongBinary:
      return ValueType::LongBinary;
    case JetType::Guid:
      return ValueType::Guid;
    // Value gives no type; the return after the switch covers values outside the enumerators.
    case JetType::Value:
      return ValueType::Unknown;
  }
  return ValueType::Unknown;
}

namespace {

void resolveIn(Context& ctx, Statement& statement) {
  // Cycle problems found in any nested query are added once to this statement's problems.
  StatementResolver(ctx, statement).run();
  for (const std::string& cycle : ctx.cycles) {
    if (std::find(statement.problems.begin(), statement.problems.end(), cycle) ==
        statement.problems.end()) {
      statement.problems.push_back(cycle);
    }
  }
}

}  // namespace

void resolveStatement(Statement& statement, const Catalogue& catalogue) {
  // A fresh Context per call, so nothing is cached between calls.
  Context ctx(catalogue);
  resolveIn(ctx, statement);
}

Statement resolveQuery(const Catalogue& catalogue, const Query& query) {
  Statement s = parseStoredQuery(query);
  Context ctx(catalogue);
  // Entering the query's own name first lets a query that reads itself be reported as a cycle, and
  // counts it toward the nesting depth. Parse errors here are not caught.
  ctx.enter(query.name);
  resolveIn(ctx, s);
  return s;
}

std::vector<ResultColumn> queryResultColumns(const Catalogue& catalogue, const Query& query) {
  Context ctx(catalogue);
  // Unknown or unparsable results come back as an empty list, the same as a query with no columns.
  return ctx.columnsOf(query).value_or(std::vector<ResultColumn>{});
}

}  // namespace lumbrel::query
