// DISTINCTROW, crosstabs and action queries as T-SQL 2000.
#include <algorithm>
#include <set>

#include "common/lower_text.h"
#include "common/quoting.h"
#include "common/text.h"
#include "query/jet_rules.h"
#include "query/tsql_writer_parts.h"

namespace lumbrel::query::detail {
namespace {

// Clauses of the written statements are separated by CRLF.
constexpr std::string_view kLine = "\r\n";

// Flattens nested joins into their non-join items, left before right; a non-join item is added as
// itself.
void collectLeaves(const TableRef& t, std::vector<const TableRef*>& out) {
  if (const auto* j = std::get_if<Join>(&t.node)) {
    collectLeaves(*j->left, out);
    collectLeaves(*j->right, out);
    return;
  }
  out.push_back(&t);
}

// The name a FROM item is known by: its alias, else the resolved source name, else the last
// written name part. A derived table has only its alias; any other item gives an empty name.
std::string leafRange(const TableRef& t) {
  if (const auto* n = std::get_if<NamedSource>(&t.node)) {
    if (n->alias) {
      return *n->alias;
    }
    return !t.source.empty() ? t.source
                             : (n->name.parts.empty() ? std::string() : n->name.parts.back().text);
  }
  const auto* d = std::get_if<DerivedSource>(&t.node);
  return d != nullptr ? d->alias.value_or("") : "";
}

// The lowered ranges an expression reads directly (not inside subqueries); false when a name is
// bound to nothing, so that nothing can be said.
bool readRanges(const Expr& e, std::set<std::string>& out) {
  // NameRef bound to a column adds its range in lower case; a parameter adds nothing; any other
  // binding, and any node kind other than Unary, Binary, FunctionCall or Literal (a subquery, for
  // one), makes the answer false.
  bool known = true;
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, NameRef>) {
          if (node.binding.kind == BindingKind::Column) {
            out.insert(lowerText(node.binding.range));
          } else if (node.binding.kind != BindingKind::Parameter) {
            known = false;
          }
        } else if constexpr (std::is_same_v<T, Unary>) {
          known = readRanges(*node.operand, out);
        } else if constexpr (std::is_same_v<T, Binary>) {
          known = readRanges(*node.left, out) && readRanges(*node.right, out);
        } else if constexpr (std::is_same_v<T, FunctionCall>) {
          for (const ExprPtr& x : node.args) {
            // Each argument is visited even after one has failed, since the recursive call comes
            // before the && with `known`.
            known = readRanges(*x, out) && known;
          }
        } else if constexpr (!std::is_same_v<T, Literal>) {
          known = false;
        }
      },
      e.node);
  return known;
}

// Unlike the aggregate writer's table, this set also holds First and Last, so these also mark a
// query as a totals query here.
bool isAggregateName(const std::string& lowered) {
  static const std::set<std::string> kNames = {"count",  "sum", "avg",  "min",   "max", "stdev",
                                               "stdevp", "var", "varp", "first", "last"};
  return kNames.count(lowered) > 0;
}

// Looks through calls, binary and unary nodes only; an aggregate inside a subquery does not make
// the outer query a totals query.
bool containsAggregate(const Expr& e) {
  if (const auto* f = std::get_if<FunctionCall>(&e.node)) {
    return isAggregateName(lowerAscii(f->name)) ||
           std::any_of(f->args.begin(), f->args.end(),
                       [](const ExprPtr& x) { return containsAggregate(*x); });
  }
  if (const auto* b = std::get_if<Binary>(&e.node)) {
    return containsAggregate(*b->left) || containsAggregate(*b->right);
  }
  if (const auto* u = std::get_if<Unary>(&e.node)) {
    return containsAggregate(*u->operand);
  }
  return false;
}

// Returns the first table whose name matches ignoring ASCII case, or nullptr when none does.
const Table* tableNamed(const Catalogue& catalogue, const std::string& name) {
  for (const Table& t : catalogue.tables) {
    if (equalsIgnoringAsciiCase(t.name, name)) {
      return &t;
    }
  }
  return nullptr;
}

Untranslatable distinctRowProblem() {
  return Untranslatable(
      "DISTINCTROW 只输出了部分表的列,且未输出这些表的主键,SQL Server 上无等价写法");
}

}  // namespace

// DISTINCTROW drops duplicates of whole underlying records. It does nothing when the output
// comes from one table or from every table, nor (as taken here) on a totals query; where only
// some tables contribute, DISTINCT does the same when each of them has its key in the output.
std::string Writer::distinctRow(const SelectQuery& q) {
  std::vector<const TableRef*> leaves;
  for (const TableRefPtr& t : q.from) {
    collectLeaves(*t, leaves);
  }
  // A query with GROUP BY or any aggregate in its output is taken as a totals query, and gets no
  // DISTINCT.
  const bool totals = !q.group_by.empty() ||
                      std::any_of(q.columns.begin(), q.columns.end(), [](const OutputColumn& c) {
                        return c.expr && containsAggregate(*c.expr);
                      });
  // With at most one non-join FROM item, the output can only come from one table.
  if (totals || leaves.size() <= 1) {
    return "";
  }
  std::set<std::string> contributing;
  std::set<std::string> output;  // lowered "range.column" of plain output columns
  for (const OutputColumn& c : q.columns) {
    if (c.star) {
      // An unqualified * reads every table.
      if (!c.star_source) {
        return "";  // every table contributes
      }
      // T.* counts its range as contributing, and as outputting all its columns, which covers any
      // key.
      contributing.insert(lowerText(c.star_source->binding.range));
      output.insert(lowerText(c.star_source->binding.range) + ".*");
      continue;
    }
    // An output expression with an unknown binding leaves nothing to decide, so no DISTINCT is
    // written.
    if (!readRanges(*c.expr, contributing)) {
      return "";
    }
    // Only plain column references count toward a key; a computed column adds its ranges to the
    // contributing set but no output column.
    if (const auto* n = std::get_if<NameRef>(&c.expr->node);
        n != nullptr && n->binding.kind == BindingKind::Column) {
      output.insert(lowerText(n->binding.range + "." + n->binding.column));
    }
  }
  // When every FROM item contributes, DISTINCTROW does nothing.
  if (contributing.size() >= leaves.size()) {
    return "";
  }
  // Example: FROM Orders AS o JOIN Customers AS c with SELECT DISTINCTROW o.* makes only o
  // contribute, and o.* holds Orders' key, so "DISTINCT " is written.
  for (const TableRef* leaf : leaves) {
    const std::string range = lowerText(leafRange(*leaf));
    if (contributing.count(range) == 0) {
      continue;
    }
    const Table* table =
        leaf->source_kind == SourceKind::Table ? tableNamed(catalogue_, leaf->source) : nullptr;
    const auto key = table == nullptr ? table->indexes.end()
                                      : std::find_if(table->indexes.begin(), table->indexes.end(),
                                                     [](const Index& i) { return i.primary_key; });
    // A contributing item that is a saved query or derived table, or a table with no primary key,
    // cannot be matched and is refused.
    if (table == nullptr || key == table->indexes.end()) {
      throw distinctRowProblem();
    }
    for (const IndexColumn& k : key->columns) {
      // Each key column must be output, either through range.* or as range.column, compared in
      // lower case.
      if (output.count(range + ".*") == 0 && output.count(range + "." + lowerText(k.name)) == 0) {
        throw distinctRowProblem();
      }
    }
  }
  return "DISTINCT ";
}

// TRANSFORM agg SELECT … PIVOT p IN (v1, …): a column per value, AGG(CASE WHEN p = v THEN x END).
std::string Writer::transform(const TransformQuery& t) {
  // Without an IN list, the set of columns would depend on the data, which a fixed view cannot
  // give.
  if (!t.has_in) {
    throw Untranslatable("交叉表查询没有 IN 列表,列由数据决定");
  }
  const auto* agg = t.value.expr ? std::get_if<FunctionCall>(&t.value.expr->node) : nullptr;
  const std::string name = agg != nullptr ? lowerAscii(agg->name) : "";
  // The value must be an aggregate call other than First or Last, taking either a star or exactly
  // one argument.
  if (agg == nullptr || !isAggregateName(name) || name == "first" || name == "last" ||
      (!agg->star && agg->args.size() != 1)) {
    throw Untranslatable("交叉表查询的值不是 SQL Server 能按列分开的聚合函数");
  }
  std::vector<std::string> names;
  // Each IN value must be a text or number literal; its literal text becomes the column's name.
  for (const ExprPtr& v : t.pivot_values) {
    const auto* l = std::get_if<Literal>(&v->node);
    if (l == nullptr || (l->kind != LiteralKind::Text && l->kind != LiteralKind::Number)) {
      throw Untranslatable("交叉表查询的 IN 列表中有不是文字或数字常量的值");
    }
    names.push_back(l->text);
  }
  // The row headings' names and the pivot names are made unique together, so pivot column i takes
  // entry columns.size() + i.
  std::vector<std::string> all = outputNames(t.select);
  all.insert(all.end(), names.begin(), names.end());
  all = uniqueNames(all);
  const std::string pivot = value(*t.pivot);
  std::string columns;
  for (std::size_t i = 0; i < t.pivot_values.size(); ++i) {
    const Expr& v = *t.pivot_values[i];
    // Rows whose pivot differs give NULL, which the aggregate skips. A star call counts 1 per
    // matching row. Sum(Amount) PIVOT Quarter IN (1, 2) gives SUM(CASE WHEN Quarter = 1 THEN
    // Amount END) AS [1], and the same for 2.
    const std::string when = "CASE WHEN " + pivot + " = " + operand(v, *t.pivot) + " THEN " +
                             (agg->star ? std::string("1") : number(*agg->args[0])) + " END";
    // Avg(*), Avg over a non-numeric type, or over an integer type, is cast to float so the
    // fraction is kept.
    const bool floatAvg = name == "avg" && (agg->star || !numericType(typeOf(*agg->args[0])) ||
                                            isIntegerType(typeOf(*agg->args[0])));
    columns += ", " + aggregateSql(name) + "(" + (floatAvg ? "CAST(" + when + " AS float)" : when) +
               ") AS " + bracket(all[t.select.columns.size() + i]);
  }
  // select() appends these after the row headings and then clears them, so they must be set just
  // before the select() call.
  extra_columns_ = columns;
  return select(t.select, true);
}

std::string Writer::targetTable(const NameRef& target) {
  // The catalogue's stored spelling is used when the table is found; otherwise the name stays as
  // written.
  const std::string written = target.parts.empty() ? "" : target.parts.back().text;
  const Table* table = tableNamed(catalogue_, written);
  return bracket(table != nullptr ? table->name : written);
}

std::string Writer::insert(const InsertStatement& s) {
  // A target in another database file is refused.
  if (s.external) {
    throw Untranslatable("追加查询写入其他数据库文件(IN '" + commentText(s.external->path) + "')");
  }
  std::string out = "INSERT INTO " + targetTable(s.target);
  std::vector<std::string> columns;
  for (const NameRef& c : s.columns) {
    // The count includes the name just added, so a count above 1 means this name (ignoring ASCII
    // case) is already in the list.
    columns.push_back(c.parts.empty() ? "" : c.parts.back().text);
    const auto same = [&](const std::string& other) {
      return equalsIgnoringAsciiCase(other, columns.back());
    };
    if (std::count_if(columns.begin(), columns.end(), same) > 1) {
      throw Untranslatable("追加查询的目标列 " + commentText(columns.back()) + " 出现了不止一次");
    }
  }
  // For a SELECT source, a star anywhere makes the list every source column of all ranges;
  // otherwise the list is the output names. A union or saved-query source leaves the list empty
  // and is refused.
  if (columns.empty() && s.source) {
    // Without a list Jet fills the columns of the same names, not the same places.
    if (const auto* q = std::get_if<SelectQuery>(&s.source->node)) {
      const bool star = std::any_of(q->columns.begin(), q->columns.end(),
                                    [](const OutputColumn& c) { return c.star; });
      columns = star ? sourceColumns("", *q) : outputNames(*q);
    }
    if (columns.empty()) {
      throw Untranslatable("追加查询没有列出目标列,其结果列的名称无法得知");
    }
  }
  // The VALUES form without a column list writes none.
  if (!columns.empty()) {
    out += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      out += (i > 0 ? ", " : "") + bracket(columns[i]);
    }
    out += ")";
  }
  if (s.source) {
    // The source is written with named false, so it gets no AS names; the column list above
    // matches columns by position.
    return out + std::string(kLine) + query(*s.source, false);
  }
  out += std::string(kLine) + "VALUES (";
  for (std::size_t i = 0; i < s.values.size(); ++i) {
    out += (i > 0 ? ", " : "") + value(*s.values[i]);
  }
  return out + ")";
}

std::string Writer::update(const UpdateStatement& s) {
  // UPDATE [t] takes no alias: an aliased table is updated through FROM, as joins are.
  const auto* named =
      s.sources.size() == 1 ? std::get_if<NamedSource>(&s.sources[0]->node) : nullptr;
  // Only a lone named source without an alias can follow UPDATE directly.
  const bool single = named != nullptr && !named->alias;
  std::set<std::string> targets;
  std::string sets;
  std::set<std::string> columns;
  for (const Assignment& a : s.assignments) {
    const Binding& b = a.target.binding;
    // The target as it was written in the statement text, used only in error messages.
    const std::string written =
        statement_.text.substr(a.target.span.begin, a.target.span.end - a.target.span.begin);
    if (b.kind != BindingKind::Column || b.source_kind != SourceKind::Table) {
      throw Untranslatable("更新查询的目标 " + commentText(written) + " 不是查询中某个表的列");
    }
    // Assigning the same range.column twice, compared in lower case, is refused.
    if (!columns.insert(lowerText(b.range + "." + b.column)).second) {
      throw Untranslatable("更新查询给 " + commentText(written) + " 赋值了不止一次");
    }
    targets.insert(b.range);
    sets += (sets.empty() ? "" : ", ") + bracket(b.column) + " = " + value(*a.value);
  }
  std::string out;
  if (single) {
    out = "UPDATE " + tableRef(*s.sources[0]) + std::string(kLine) + "SET " + sets;
  } else {
    // In the FROM form, exactly one range, with a name, may be assigned; UPDATE names that range,
    // alias or table, and FROM lists every source with its joins.
    if (targets.size() != 1 || targets.begin()->empty()) {
      throw Untranslatable("更新查询同时更新多个表的列,SQL Server 的 UPDATE 一次只能更新一个表");
    }
    out = "UPDATE " + bracket(*targets.begin()) + std::string(kLine) + "SET " + sets +
          std::string(kLine) + "FROM " + fromList(s.sources);
  }
  if (s.where) {
    // The WHERE is written the same way after either form.
    out += std::string(kLine) + "WHERE " + predicate(*s.where);
  }
  return out;
}

std::string Writer::remove(const DeleteStatement& s) {
  std::vector<const TableRef*> leaves;
  for (const TableRefPtr& t : s.from) {
    collectLeaves(*t, leaves);
  }
  std::string out;
  const auto* named = leaves.size() == 1 ? std::get_if<NamedSource>(&leaves[0]->node) : nullptr;
  // A single named item with one FROM entry is deleted directly: DELETE FROM [t], or with an
  // alias, DELETE [a] FROM [t] AS [a].
  if (named != nullptr && s.from.size() == 1) {
    // DELETE FROM [t] takes no alias: an aliased table is named before FROM.
    out = named->alias ? "DELETE " + bracket(*named->alias) + std::string(kLine) + "FROM " +
                             tableRef(*s.from[0])
                       : "DELETE FROM " + tableRef(*s.from[0]);
  } else {
    const OutputColumn* target = s.targets.empty() ? nullptr : &s.targets[0];
    // With joins or several items, exactly one T.* target must name the table to delete from; it
    // becomes DELETE range FROM the full list.
    if (target == nullptr || !target->star_source || s.targets.size() != 1) {
      throw Untranslatable("删除查询涉及多个表,却未指明(或指明了多个)要删除记录的表");
    }
    out =
        "DELETE " + nameRef(*target->star_source) + std::string(kLine) + "FROM " + fromList(s.from);
  }
  if (s.where) {
    out += std::string(kLine) + "WHERE " + predicate(*s.where);
  }
  return out;
}

}  // namespace lumbrel::query::detail
