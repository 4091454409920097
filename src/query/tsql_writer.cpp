// Statements and clauses of Jet SQL as T-SQL 2000.
#include "query/tsql_writer.h"

#include <algorithm>
#include <array>
#include <set>

#include "common/lower_text.h"
#include "common/quoting.h"
#include "common/text.h"
#include "query/jet_rules.h"
#include "query/tsql_writer_parts.h"

namespace lumbrel::query {
namespace detail {
namespace {

// Clauses are separated by CRLF.
constexpr std::string_view kLine = "\r\n";

// The name a FROM item is known by in the statement: its alias, else its (catalogue) name.
std::string rangeOf(const TableRef& t) {
  if (const auto* n = std::get_if<NamedSource>(&t.node)) {
    if (n->alias) {
      return *n->alias;
    }
    if (!t.source.empty()) {
      return t.source;
    }
    return n->name.parts.empty() ? std::string() : n->name.parts.back().text;
  }
  if (const auto* d = std::get_if<DerivedSource>(&t.node)) {
    return d->alias.value_or("");
  }
  return "";
}

// The FROM items that are no joins, left to right.
void leaves(const TableRef& t, std::vector<const TableRef*>& out) {
  if (const auto* j = std::get_if<Join>(&t.node)) {
    leaves(*j->left, out);
    leaves(*j->right, out);
    return;
  }
  out.push_back(&t);
}

// All the non-join items of a FROM list, in written order.
std::vector<const TableRef*> leavesOf(const std::vector<TableRefPtr>& from) {
  std::vector<const TableRef*> out;
  for (const TableRefPtr& t : from) {
    leaves(*t, out);
  }
  return out;
}

}  // namespace

std::string Writer::statement() {
  return std::visit(
      [&](const auto& body) -> std::string {
        using T = std::decay_t<decltype(body)>;
        // A top-level query is written with named set, so its result columns get their Jet names.
        if constexpr (std::is_same_v<T, QueryExpr>) {
          return query(body, true);
        } else if constexpr (std::is_same_v<T, TransformQuery>) {
          return transform(body);
        } else if constexpr (std::is_same_v<T, InsertStatement>) {
          return insert(body);
        } else if constexpr (std::is_same_v<T, UpdateStatement>) {
          return update(body);
        } else if constexpr (std::is_same_v<T, DeleteStatement>) {
          return remove(body);
        } else {
          // Any other body carries the reason it cannot be written, and is refused with that
          // reason.
          throw Untranslatable(body.reason);
        }
      },
      statement_.body);
}

std::string Writer::query(const QueryExpr& q, bool named) {
  return std::visit(
      [&](const auto& node) -> std::string {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, SelectQuery>) {
          return select(node, named);
        } else if constexpr (std::is_same_v<T, UnionQuery>) {
          return unionQuery(node, named);
        } else {
          // A reference to a saved query as the whole query is written as SELECT * from it.
          return "SELECT * FROM " + nameRef(node.name);
        }
      },
      q.node);
}

std::string Writer::unionQuery(const UnionQuery& u, bool named) {
  // The trailing ORDER BY only sorts what a view cannot keep sorted: it goes.
  std::string s;
  for (std::size_t i = 0; i < u.branches.size(); ++i) {
    if (i > 0) {
      s += std::string(kLine) + (u.branches[i].all ? "UNION ALL" : "UNION") + std::string(kLine);
    }
    const QueryExpr& branch = *u.branches[i].query;
    const bool nested = std::holds_alternative<UnionQuery>(branch.node);
    // Only the first branch is named, since a UNION takes its column names from that branch; a
    // nested union is parenthesised to keep its grouping.
    const std::string text = query(branch, named && i == 0);
    s += nested ? "(" + text + ")" : text;
  }
  return s;
}

std::string Writer::select(const SelectQuery& q, bool named) {
  // Holds the SELECTs being written, innermost last; it is popped at the end of this method.
  selects_.push_back(&q);
  std::string head = "SELECT ";
  // ORDER BY is written only with TOP, where it decides which rows are kept and WITH TIES needs
  // it; without TOP it is dropped.
  const bool ordered = q.top.has_value() && !q.order_by.empty();
  if (q.distinct == Distinctness::Distinct) {
    head += "DISTINCT ";
  } else if (q.distinct == Distinctness::DistinctRow) {
    // distinctRow gives "DISTINCT ", an empty string, or throws.
    head += distinctRow(q);
  }
  if (q.top) {
    // Jet keeps every row that ties with the last one.
    head += "TOP " + q.top->count + (q.top->percent ? " PERCENT" : "") +
            (ordered ? " WITH TIES " : " ");
  }
  std::string s = head + selectList(q, named);
  if (!extra_columns_.empty()) {
    s += extra_columns_;  // a crosstab's columns, after its row headings
    extra_columns_.clear();
  }
  // The make-table INTO goes between the select list and FROM, where T-SQL needs it; only the last
  // name part is used.
  if (q.into) {
    if (q.into->external) {
      throw Untranslatable("生成表查询写入其他数据库文件(IN '" +
                           commentText(q.into->external->path) + "')");
    }
    s += " INTO " + bracket(q.into->name.parts.empty() ? "" : q.into->name.parts.back().text);
  }
  if (!q.from.empty()) {
    s += std::string(kLine) + "FROM " + fromList(q.from);
  }
  if (q.where) {
    s += std::string(kLine) + "WHERE " + predicate(*q.where);
  }
  if (!q.group_by.empty()) {
    s += std::string(kLine) + "GROUP BY ";
    for (std::size_t i = 0; i < q.group_by.size(); ++i) {
      s += (i > 0 ? ", " : "") + value(*q.group_by[i]);
    }
  }
  if (q.having) {
    s += std::string(kLine) + "HAVING " + predicate(*q.having);
  }
  if (ordered) {
    s += std::string(kLine) + "ORDER BY ";
    for (std::size_t i = 0; i < q.order_by.size(); ++i) {
      s += (i > 0 ? ", " : "") + value(*q.order_by[i].expr) +
           (q.order_by[i].descending ? " DESC" : "");
    }
  }
  selects_.pop_back();
  return s;
}

std::string Writer::selectList(const SelectQuery& q, bool named) {
  // Names are worked out only when the columns are to be named; an unnamed list just writes the
  // values.
  const std::vector<std::string> names = named ? outputNames(q) : std::vector<std::string>();
  std::string s;
  for (std::size_t i = 0; i < q.columns.size(); ++i) {
    const OutputColumn& c = q.columns[i];
    s += i > 0 ? ", " : "";
    if (c.star) {
      s += c.star_source ? nameRef(*c.star_source) + ".*" : "*";
      continue;
    }
    s += value(*c.expr);
    if (!named) {
      continue;
    }
    const auto* n = std::get_if<NameRef>(&c.expr->node);
    // A plain column reference whose column name equals its output name (case-sensitively) needs
    // no AS: SELECT Price writes no AS, while Price * 2 gets AS [Expr1000] when it is the first
    // column.
    const bool natural =
        n != nullptr && n->binding.kind == BindingKind::Column && n->binding.column == names[i];
    if (!natural) {
      s += " AS " + bracket(names[i]);
    }
  }
  return s;
}

// The names of a SELECT's result columns as Jet gives them (the resolver's names: two columns
// of one name from two tables are "table.column"), made unique as SQL Server needs: a star keeps
// the names of its source, and the others give way to them.
std::vector<std::string> Writer::outputNames(const SelectQuery& q) {
  std::vector<std::string> wanted(q.columns.size());
  std::set<std::string> fixed;
  for (std::size_t i = 0; i < q.columns.size(); ++i) {
    const OutputColumn& c = q.columns[i];
    if (c.star) {
      // The names a star reads are kept and cannot be renamed; the star's own slot in wanted stays
      // empty.
      const std::string range = c.star_source ? c.star_source->binding.range : "";
      for (const std::string& name : sourceColumns(range, q)) {
        fixed.insert(lowerText(name));
      }
      continue;
    }
    const auto* n = std::get_if<NameRef>(&c.expr->node);
    // In order: an alias; a column kept in its stored case; the resolver's result name; the last
    // written part; else a generated name.
    if (c.alias) {
      wanted[i] = *c.alias;
    } else if (n != nullptr && n->binding.kind == BindingKind::Column &&
               (c.result_name.empty() ||
                equalsIgnoringAsciiCase(c.result_name, n->binding.column))) {
      wanted[i] = n->binding.column;  // in its stored case
    } else if (!c.result_name.empty()) {
      wanted[i] = c.result_name;
    } else if (n != nullptr && !n->parts.empty()) {
      wanted[i] = n->parts.back().text;
    } else {
      // Generated names count from 1000 by position: the third column is "Expr1002".
      wanted[i] = "Expr" + std::to_string(1000 + i);
    }
  }
  std::vector<std::string> out = uniqueNames(wanted);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A non-star name that clashes with a star's name takes wanted plus _2, _3 and so on until it
    // is free: a star reading ID and a column ID give ID_2.
    for (int k = 2; !q.columns[i].star && fixed.count(lowerText(out[i])) > 0; ++k) {
      out[i] = wanted[i] + "_" + std::to_string(k);
    }
  }
  return out;
}

// The column names a star reads from one range (all ranges when `range` is empty).
std::vector<std::string> Writer::sourceColumns(const std::string& range, const SelectQuery& q) {
  // Ranges are compared in lower case, but table and query names are compared exactly against the
  // resolved source. Derived tables add no names.
  std::vector<std::string> names;
  for (const TableRef* leaf : leavesOf(q.from)) {
    if (!range.empty() && lowerText(rangeOf(*leaf)) != lowerText(range)) {
      continue;
    }
    for (const Table& t : catalogue_.tables) {
      if (leaf->source_kind == SourceKind::Table && t.name == leaf->source) {
        for (const Column& c : t.columns) {
          names.push_back(c.name);
        }
      }
    }
    for (const Query& sq : catalogue_.queries) {
      if (leaf->source_kind == SourceKind::Query && sq.name == leaf->source) {
        names.insert(names.end(), sq.columns.begin(), sq.columns.end());
      }
    }
  }
  return names;
}

// Items are joined by commas, the cross product in both dialects.
std::string Writer::fromList(const std::vector<TableRefPtr>& from) {
  std::string s;
  for (std::size_t i = 0; i < from.size(); ++i) {
    s += (i > 0 ? ", " : "") + tableRef(*from[i]);
  }
  return s;
}

std::string Writer::tableRef(const TableRef& t) {
  std::string s;
  if (const auto* n = std::get_if<NamedSource>(&t.node)) {
    // Tables in another file, or names of more than one part, are refused.
    if (n->external || t.source_kind == SourceKind::External || n->name.parts.size() > 1) {
      throw Untranslatable("FROM 引用其他数据库文件中的表 (IN '" +
                           commentText(n->external ? n->external->path : "") +
                           "'),SQL Server 上不存在");
    }
    s = bracket(t.source.empty() ? n->name.parts.at(0).text : t.source);
    // A saved query listed in function_sources is written as a call [dbo].[q](…), with each
    // parameter replaced by its text from options_.parameters; an undeclared parameter is refused.
    // The alias defaults to the source name.
    const auto function = options_.function_sources.find(lowerText(t.source));
    if (t.source_kind == SourceKind::Query && function != options_.function_sources.end()) {
      s = "[dbo]." + s + "(";
      for (std::size_t i = 0; i < function->second.size(); ++i) {
        const auto p = options_.parameters.find(lowerText(function->second[i]));
        if (p == options_.parameters.end()) {
          throw Untranslatable("参数 " + commentText(function->second[i]) + " 没有声明");
        }
        s += (i > 0 ? ", " : "") + p->second;
      }
      s += ") AS " + bracket(n->alias.value_or(t.source));
      return t.parens > 0 ? "(" + s + ")" : s;
    }
    if (n->alias) {
      // An alias equal to the source ignoring case is written in the source's spelling.
      s += " AS " + bracket(equalsIgnoringAsciiCase(*n->alias, t.source) ? t.source : *n->alias);
    }
  } else if (const auto* d = std::get_if<DerivedSource>(&t.node)) {
    // Its columns are named, since a derived table needs names; with no alias it is called
    // "Derived".
    s = "(" + query(*d->query, true) + ") AS " + bracket(d->alias.value_or("Derived"));
  } else {
    const auto& j = std::get<Join>(t.node);
    // Indexed by the join kind's value: inner, left, right, in that order.
    static constexpr std::array<std::string_view, 3> kKinds = {" INNER JOIN ", " LEFT JOIN ",
                                                               " RIGHT JOIN "};
    s = tableRef(*j.left) + std::string(kKinds[static_cast<std::size_t>(j.kind)]) +
        tableRef(*j.right) + " ON " + predicate(*j.on);
  }
  // Parentheses are written back as many as one level, however many enclosed the item.
  return t.parens > 0 ? "(" + s + ")" : s;
}

}  // namespace detail

// Builds one Writer per statement and writes it; Untranslatable comes out of here when no T-SQL
// form exists.
std::string writeTsql(const Catalogue& catalogue, const Statement& statement,
                      const WriteOptions& options) {
  detail::Writer writer(catalogue, statement, options);
  return writer.statement();
}

}  // namespace lumbrel::query
