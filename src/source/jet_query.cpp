#include "source/jet_query.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "common/quoting.h"
#include "common/text.h"

namespace lumbrel {
namespace {

// MSysQueries option bits (attribute 3).
constexpr long kAllFields = 0x01;
constexpr long kDistinct = 0x02;
constexpr long kDistinctRow = 0x08;
constexpr long kTop = 0x10;
constexpr long kPercent = 0x20;

std::string text(const std::optional<std::string>& value) {
  return value.value_or("");
}

std::vector<const QueryRow*> rowsOf(const std::vector<QueryRow>& rows, int attribute) {
  std::vector<const QueryRow*> out;
  for (const QueryRow& row : rows) {
    if (row.attribute == attribute) {
      out.push_back(&row);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) {
      out += separator;
    }
    out += item;
  }
  return out;
}

// A piece of the FROM clause: one input, or a join of two pieces.
struct Piece {
  std::string input;                 // the input as written, for a single input
  std::vector<std::string> members;  // the names by which joins refer to the inputs inside
  std::unique_ptr<Piece> left;
  std::unique_ptr<Piece> right;
  std::string join_type;
  std::vector<std::string> conditions;

  bool isJoin() const { return left != nullptr; }
  bool holds(const std::string& name) const {
    return std::any_of(members.begin(), members.end(),
                       [&](const std::string& m) { return equalsIgnoringAsciiCase(m, name); });
  }
};

std::string render(const Piece& piece) {
  if (!piece.isJoin()) {
    return piece.input;
  }
  auto side = [](const Piece& p) {
    std::string text = render(p);
    if (p.isJoin()) {
      text.insert(text.begin(), '(');
      text.push_back(')');
    }
    return text;
  };
  std::string on;
  if (piece.conditions.size() == 1) {
    on = piece.conditions.front();
  } else {
    // Access writes the conditions of one join in the reverse of the order it stores them.
    std::vector<std::string> each;
    for (auto c = piece.conditions.rbegin(); c != piece.conditions.rend(); ++c) {
      each.push_back("(" + *c + ")");
    }
    on = joined(each, " AND ");
  }
  return side(*piece.left) + " " + piece.join_type + " JOIN " + side(*piece.right) + " ON " + on;
}

std::string joinType(long flag) {
  switch (flag) {
    case 2:
      return "LEFT";
    case 3:
      return "RIGHT";
    default:
      return "INNER";
  }
}

std::string fromClause(const std::vector<QueryRow>& rows) {
  std::vector<std::unique_ptr<Piece>> pieces;
  for (const QueryRow* input : rowsOf(rows, query_attr::kInput)) {
    auto piece = std::make_unique<Piece>();
    const std::string name = text(input->name1);
    piece->input = jetName(name);
    if (input->name2) {
      piece->input += " AS " + jetName(*input->name2);
      piece->members.push_back(*input->name2);
    } else {
      piece->members.push_back(name);
    }
    pieces.push_back(std::move(piece));
  }
  auto find = [&](const std::string& name) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i]->holds(name)) {
        return i;
      }
    }
    // A join over a name that no input row gives stands as an input of its own.
    auto piece = std::make_unique<Piece>();
    piece->input = jetName(name);
    piece->members.push_back(name);
    pieces.push_back(std::move(piece));
    return pieces.size() - 1;
  };
  for (const QueryRow* join : rowsOf(rows, query_attr::kJoin)) {
    const std::size_t l = find(text(join->name1));
    const std::size_t r = find(text(join->name2));
    const std::string condition = text(join->expression);
    if (l == r) {
      pieces[l]->conditions.push_back(condition);
      continue;
    }
    auto merged = std::make_unique<Piece>();
    merged->members = pieces[l]->members;
    merged->members.insert(merged->members.end(), pieces[r]->members.begin(),
                           pieces[r]->members.end());
    merged->join_type = joinType(join->flag);
    merged->conditions.push_back(condition);
    merged->left = std::move(pieces[l]);
    merged->right = std::move(pieces[r]);
    pieces[std::min(l, r)] = std::move(merged);
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(std::max(l, r)));
  }
  std::vector<std::string> parts;
  parts.reserve(pieces.size());
  for (const auto& piece : pieces) {
    parts.push_back(render(*piece));
  }
  return joined(parts, ", ");
}

long optionFlags(const std::vector<QueryRow>& rows, std::string* top) {
  for (const QueryRow* option : rowsOf(rows, query_attr::kOptions)) {
    if (top != nullptr) {
      *top = text(option->name1);
    }
    return option->flag;
  }
  return 0;
}

bool isNameChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

// A plain column reference: "col", "[col]", "t.col", "[t].[col]" and mixtures.
struct ColumnRef {
  std::string table;
  std::string column;
};

std::optional<ColumnRef> parseRef(const std::string& expr) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < expr.size()) {
    std::string part;
    if (expr[i] == '[') {
      const std::size_t close = expr.find(']', i + 1);
      if (close == std::string::npos) {
        return std::nullopt;
      }
      part = expr.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < expr.size() && isNameChar(static_cast<unsigned char>(expr[i]))) {
        ++i;
      }
      if (i == start || std::isdigit(static_cast<unsigned char>(expr[start]))) {
        return std::nullopt;
      }
      part = expr.substr(start, i - start);
    }
    parts.push_back(part);
    if (i < expr.size()) {
      if (expr[i] != '.' || i + 1 == expr.size()) {
        return std::nullopt;
      }
      ++i;
    }
  }
  if (parts.size() == 1) {
    return ColumnRef{"", parts[0]};
  }
  if (parts.size() == 2) {
    return ColumnRef{parts[0], parts[1]};
  }
  return std::nullopt;
}

}  // namespace

std::string jetName(const std::string& name) {
  const bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                     std::all_of(name.begin(), name.end(), [](char c) { return isNameChar(c); });
  return plain ? name : bracket(name);
}

bool isPlainSelect(const std::vector<QueryRow>& rows) {
  const auto kinds = rowsOf(rows, query_attr::kKind);
  return !kinds.empty() && kinds.front()->flag == kSelectQueryKind &&
         rowsOf(rows, query_attr::kParameter).empty();
}

std::string jetSelectSql(const std::vector<QueryRow>& rows) {
  std::string top;
  const long options = optionFlags(rows, &top);
  std::string select = "SELECT ";
  if (options & kDistinct) {
    select += "DISTINCT ";
  }
  if (options & kDistinctRow) {
    select += "DISTINCTROW ";
  }
  if (options & kTop) {
    select += "TOP " + top + ((options & kPercent) ? " PERCENT " : " ");
  }
  std::vector<std::string> columns;
  if (options & kAllFields) {
    columns.push_back("*");
  }
  for (const QueryRow* column : rowsOf(rows, query_attr::kColumn)) {
    std::string item = text(column->expression);
    if (column->name1) {
      item += " AS " + jetName(*column->name1);
    }
    columns.push_back(item);
  }
  std::vector<std::string> clauses;
  clauses.push_back(select + joined(columns, ", "));
  const std::string from = fromClause(rows);
  if (!from.empty()) {
    clauses.push_back("FROM " + from);
  }
  for (const QueryRow* where : rowsOf(rows, query_attr::kWhere)) {
    clauses.push_back("WHERE " + text(where->expression));
  }
  std::vector<std::string> groups;
  for (const QueryRow* group : rowsOf(rows, query_attr::kGroupBy)) {
    groups.push_back(text(group->expression));
  }
  if (!groups.empty()) {
    clauses.push_back("GROUP BY " + joined(groups, ", "));
  }
  for (const QueryRow* having : rowsOf(rows, query_attr::kHaving)) {
    clauses.push_back("HAVING " + text(having->expression));
  }
  std::vector<std::string> orders;
  for (const QueryRow* order : rowsOf(rows, query_attr::kOrderBy)) {
    const bool descending = order->name1 && lowerAscii(*order->name1) == "d";
    orders.push_back(text(order->expression) + (descending ? " DESC" : ""));
  }
  if (!orders.empty()) {
    clauses.push_back("ORDER BY " + joined(orders, ", "));
  }
  return joined(clauses, std::string(kCrLf)) + ";" + std::string(kCrLf);
}

std::vector<std::string> jetResultColumns(const std::vector<QueryRow>& rows,
                                          const ColumnLookup& columns_of) {
  // Inputs by the name the query uses for them (alias or name), in order.
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const QueryRow* input : rowsOf(rows, query_attr::kInput)) {
    const std::string name = text(input->name1);
    inputs.emplace_back(input->name2.value_or(name), name);
  }
  auto inputColumns = [&](const std::string& ref) {
    for (const auto& [as, name] : inputs) {
      if (equalsIgnoringAsciiCase(as, ref)) {
        return columns_of(name);
      }
    }
    return columns_of(ref);
  };

  struct Item {
    std::string table;  // the input that the column comes from, when it is a plain column
    std::string name;
    bool aliased = false;
  };
  std::vector<Item> items;
  auto expandAll = [&] {
    for (const auto& input : inputs) {
      for (const std::string& c : inputColumns(input.first)) {
        items.push_back({input.first, c});
      }
    }
  };
  if (optionFlags(rows, nullptr) & kAllFields) {
    expandAll();
  }
  int expr_number = 1000;
  for (const QueryRow* column : rowsOf(rows, query_attr::kColumn)) {
    const std::string expr = text(column->expression);
    if (column->name1) {
      items.push_back({"", *column->name1, true});
    } else if (expr == "*") {
      expandAll();
    } else if (expr.size() > 2 && expr.compare(expr.size() - 2, 2, ".*") == 0) {
      std::string table = expr.substr(0, expr.size() - 2);
      if (table.size() > 1 && table.front() == '[' && table.back() == ']') {
        table = table.substr(1, table.size() - 2);
      }
      for (const std::string& c : inputColumns(table)) {
        items.push_back({table, c});
      }
    } else if (auto ref = parseRef(expr)) {
      items.push_back({ref->table, ref->column});
    } else {
      items.push_back({"", "Expr" + std::to_string(expr_number++), true});
    }
  }

  std::map<std::string, int> uses;
  for (const Item& item : items) {
    ++uses[lowerAscii(item.name)];
  }
  std::vector<std::string> names;
  for (const Item& item : items) {
    const bool qualify = !item.aliased && !item.table.empty() && uses[lowerAscii(item.name)] > 1;
    names.push_back(qualify ? item.table + "." + item.name : item.name);
  }
  return names;
}

}  // namespace lumbrel
