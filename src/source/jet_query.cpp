/*
 * Rebuilds the SQL text of an Access query from its MSysQueries rows. Each row carries an
 * attribute telling what it describes (input, join, column, where, order and so on), with a flag,
 * two names and an expression. rowsOf picks the rows of one attribute in stored order. The clause
 * builders render FROM with nested joins, the select list, and the trailing clauses, and
 * jetQuerySql chooses among them by query kind, putting a PARAMETERS line first. The jet*Columns
 * functions predict the names of a query's result columns, and a table maps MSysObjects flags to
 * query kinds and their listing names.
 */
#include "source/jet_query.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string_view>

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

// A missing name or expression reads as empty, so its clause part comes out empty instead of
// failing.
std::string text(const std::optional<std::string>& value) {
  return value.value_or("");
}

// Pointers into `rows`, in stored order: they stay valid only while `rows` lives unchanged.
std::vector<const QueryRow*> rowsOf(const std::vector<QueryRow>& rows, int attribute) {
  std::vector<const QueryRow*> out;
  for (const QueryRow& row : rows) {
    if (row.attribute == attribute) {
      out.push_back(&row);
    }
  }
  return out;
}

// A separator goes in only once `out` is non-empty, so leading empty items vanish: {"", "a"} gives
// "a".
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
  // left and right are set together, and only for a join; isJoin tests left alone.
  std::unique_ptr<Piece> left;
  std::unique_ptr<Piece> right;
  std::string join_type;
  // One condition per join row that merged these two sides, plus any later join row whose two
  // names both already lie inside this piece.
  std::vector<std::string> conditions;

  bool isJoin() const { return left != nullptr; }
  // ASCII case is ignored, so a join naming "orders" finds the input "Orders".
  bool holds(const std::string& name) const {
    return std::any_of(members.begin(), members.end(),
                       [&](const std::string& m) { return equalsIgnoringAsciiCase(m, name); });
  }
};

// Nested joins are parenthesised on their side. For example, A joined to B and then to C renders
// as "(A INNER JOIN B ON c1) LEFT JOIN C ON c2". Several conditions are reversed and each
// bracketed: stored [x, y] renders as "(y) AND (x)".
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

// Flag 2 gives LEFT and 3 gives RIGHT; every other value, including zero, gives INNER.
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

// Starts with one piece per input row. Each join row finds the pieces holding its two names and
// replaces them with one join piece. Pieces never joined stay apart and are listed with commas:
// inputs A, B and C with one join A–B give "A INNER JOIN B ON …, C". No inputs and no joins give
// an empty string.
std::string fromClause(const std::vector<QueryRow>& rows) {
  std::vector<std::unique_ptr<Piece>> pieces;
  for (const QueryRow* input : rowsOf(rows, query_attr::kInput)) {
    auto piece = std::make_unique<Piece>();
    const std::string name = text(input->name1);
    // With an alias, the alias is the member, because join rows name the input by it.
    piece->input = jetName(name);
    if (input->name2) {
      piece->input += " AS " + jetName(*input->name2);
      piece->members.push_back(*input->name2);
    } else {
      piece->members.push_back(name);
    }
    pieces.push_back(std::move(piece));
  }
  // Returns an index into `pieces`. An unknown name appends a piece, so `pieces` can grow while
  // joins are processed.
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
    // Both names are already joined into one piece, for example a second condition between the
    // same two tables, so only the condition is added.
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
    // The merged piece takes the lower index, and the higher one is erased. Pieces before the
    // higher index keep their places, and later ones shift down by one, so index lookups restart
    // for every join row.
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

// Only the first options row counts; its Name1 is the TOP value as text. No options row means no
// flags.
long optionFlags(const std::vector<QueryRow>& rows, std::string* top) {
  for (const QueryRow* option : rowsOf(rows, query_attr::kOptions)) {
    if (top != nullptr) {
      *top = text(option->name1);
    }
    return option->flag;
  }
  return 0;
}

// Every byte from 0x80 up counts, so names in UTF-8 letters read as plain.
bool isNameChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

// A plain column reference: "col", "[col]", "t.col", "[t].[col]" and mixtures.
struct ColumnRef {
  std::string table;
  std::string column;
};

// Splits on dots outside brackets into at most two parts. "[Order Details].Qty" gives {"Order
// Details", "Qty"}, and "Qty" gives {"", "Qty"}. "a.b.c", "Sum(x)", "1a", a trailing dot and an
// unclosed bracket all give nullopt. A bracketed part may hold any character but ']'.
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
      // An empty part (an operator or blank here) or one starting with a digit is not a name.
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

// Which output columns (attribute 6) a clause writes: a crosstab keeps its value, its row
// headings and its column heading apart by their Flag.
constexpr long kCrosstabValue = 0;
constexpr long kCrosstabPivot = 1;
constexpr long kCrosstabRow = 2;
// The filter that keeps every column row, used by the lists of queries that are not crosstabs.
bool allColumns(const QueryRow&) {
  return true;
}

// The predicate, TOP and output columns of a SELECT (or DELETE) list: "DISTINCT TOP 5 a, b AS c".
std::string selectList(const std::vector<QueryRow>& rows,
                       const std::function<bool(const QueryRow&)>& take) {
  // Keywords come in a fixed order. Options 0x12 with top "5" give "DISTINCT TOP 5 ", and the
  // all-fields bit puts "*" before any listed columns.
  std::string top;
  const long options = optionFlags(rows, &top);
  std::string list;
  if (options & kDistinct) {
    list += "DISTINCT ";
  }
  if (options & kDistinctRow) {
    list += "DISTINCTROW ";
  }
  if (options & kTop) {
    // PERCENT is written only together with TOP: "TOP 10 PERCENT ".
    list += "TOP " + top + ((options & kPercent) ? " PERCENT " : " ");
  }
  std::vector<std::string> columns;
  if (options & kAllFields) {
    columns.push_back("*");
  }
  for (const QueryRow* column : rowsOf(rows, query_attr::kColumn)) {
    if (!take(*column)) {
      continue;
    }
    std::string item = text(column->expression);
    if (column->name1) {
      item += " AS " + jetName(*column->name1);
    }
    columns.push_back(item);
  }
  return list + joined(columns, ", ");
}

// FROM, WHERE, GROUP BY, HAVING and ORDER BY, each that the query has, in that order. Group
// rows of a crosstab's column heading belong to its PIVOT, not to its GROUP BY.
void addSourceClauses(const std::vector<QueryRow>& rows, std::vector<std::string>& clauses,
                      bool crosstab = false) {
  // A query without inputs has no FROM at all. WHERE and HAVING add one clause per row found.
  const std::string from = fromClause(rows);
  if (!from.empty()) {
    clauses.push_back("FROM " + from);
  }
  for (const QueryRow* where : rowsOf(rows, query_attr::kWhere)) {
    clauses.push_back("WHERE " + text(where->expression));
  }
  std::vector<std::string> groups;
  for (const QueryRow* group : rowsOf(rows, query_attr::kGroupBy)) {
    // In a crosstab, a group row flagged as the pivot is left out here; crosstabSql writes the
    // pivot itself.
    if (!crosstab || group->flag != kCrosstabPivot) {
      groups.push_back(text(group->expression));
    }
  }
  if (!groups.empty()) {
    clauses.push_back("GROUP BY " + joined(groups, ", "));
  }
  for (const QueryRow* having : rowsOf(rows, query_attr::kHaving)) {
    clauses.push_back("HAVING " + text(having->expression));
  }
  std::vector<std::string> orders;
  for (const QueryRow* order : rowsOf(rows, query_attr::kOrderBy)) {
    // Name1 "D", in either case, marks a descending key; anything else or nothing is ascending.
    const bool descending = order->name1 && lowerAscii(*order->name1) == "d";
    orders.push_back(text(order->expression) + (descending ? " DESC" : ""));
  }
  if (!orders.empty()) {
    clauses.push_back("ORDER BY " + joined(orders, ", "));
  }
}

// Each clause on its own CRLF-ended line, with a semicolon after the last.
std::string statement(const std::vector<std::string>& clauses) {
  return joined(clauses, std::string(kCrLf)) + ";" + std::string(kCrLf);
}

// The first kind row, or nullptr when the query has none.
const QueryRow* kindRow(const std::vector<QueryRow>& rows) {
  const auto kinds = rowsOf(rows, query_attr::kKind);
  return kinds.empty() ? nullptr : kinds.front();
}

// The target of an action query (the kind row's Name1), with the database it lies in when that
// is another file.
std::string targetTable(const std::vector<QueryRow>& rows) {
  const QueryRow* kind = kindRow(rows);
  if (kind == nullptr) {
    return "";
  }
  std::string target = jetName(text(kind->name1));
  // The other database's path goes in quotes exactly as stored. An empty Name2 means the target
  // lies in this file.
  if (kind->name2 && !kind->name2->empty()) {
    target += " IN '" + *kind->name2 + "'";
  }
  return target;
}

// A column named in an INSERT list or on the left of a SET: as stored when it is already an
// expression ("T.c", "[T].[c]"), else as Jet writes a name.
std::string targetColumn(const std::string& name) {
  // "[T].[c]" and "T.c" stay as stored. "Qty" parses without a dot, so it goes through jetName
  // unchanged. "Unit Price" fails to parse at the blank and comes out bracketed by jetName.
  if (!name.empty() && (name.front() == '[' || parseRef(name).has_value())) {
    return name.find('.') != std::string::npos || name.front() == '[' ? name : jetName(name);
  }
  return jetName(name);
}

// Only column rows with a Name2 add to the target list, but every column row gives a value.
// Without input rows the statement is INSERT … VALUES; otherwise it is INSERT … SELECT with the
// full source clauses.
std::string appendSql(const std::vector<QueryRow>& rows) {
  std::vector<std::string> targets;
  std::vector<std::string> values;
  for (const QueryRow* column : rowsOf(rows, query_attr::kColumn)) {
    if (column->name2) {
      targets.push_back(targetColumn(*column->name2));
    }
    values.push_back(text(column->expression));
  }
  std::vector<std::string> clauses;
  std::string insert = "INSERT INTO " + targetTable(rows);
  if (!targets.empty()) {
    insert += " ( " + joined(targets, ", ") + " )";
  }
  clauses.push_back(insert);
  if (rowsOf(rows, query_attr::kInput).empty()) {
    clauses.push_back("VALUES (" + joined(values, ", ") + ")");
    return statement(clauses);
  }
  clauses.push_back("SELECT " + selectList(rows, allColumns));
  addSourceClauses(rows, clauses);
  return statement(clauses);
}

// The target comes from fromClause, so a joined update keeps its joins. Only WHERE follows SET,
// with no grouping or ordering.
std::string updateSql(const std::vector<QueryRow>& rows) {
  std::vector<std::string> sets;
  for (const QueryRow* column : rowsOf(rows, query_attr::kColumn)) {
    sets.push_back(targetColumn(text(column->name2)) + " = " + text(column->expression));
  }
  std::vector<std::string> clauses;
  clauses.push_back("UPDATE " + fromClause(rows) + " SET " + joined(sets, ", "));
  for (const QueryRow* where : rowsOf(rows, query_attr::kWhere)) {
    clauses.push_back("WHERE " + text(where->expression));
  }
  return statement(clauses);
}

// Columns flagged as the value go to TRANSFORM, and those flagged as row headings go to SELECT.
// The pivot goes last, and if several rows are flagged as the pivot, the last one read wins.
std::string crosstabSql(const std::vector<QueryRow>& rows) {
  std::vector<std::string> values;
  std::string pivot;
  for (const QueryRow* column : rowsOf(rows, query_attr::kColumn)) {
    if (column->flag == kCrosstabValue) {
      std::string item = text(column->expression);
      if (column->name1) {
        item += " AS " + jetName(*column->name1);
      }
      values.push_back(item);
    } else if (column->flag == kCrosstabPivot) {
      pivot = text(column->expression);
    }
  }
  std::vector<std::string> clauses;
  clauses.push_back("TRANSFORM " + joined(values, ", "));
  clauses.push_back("SELECT " +
                    selectList(rows, [](const QueryRow& c) { return c.flag == kCrosstabRow; }));
  addSourceClauses(rows, clauses, true);
  clauses.push_back("PIVOT " + pivot);
  return statement(clauses);
}

// Text without the blanks and line breaks at its end.
std::string trimmedEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '\t' || text.back() == ';')) {
    text.pop_back();
  }
  return text;
}

// MSysQueries keeps a union as its two parts (input rows named X7YZ_____1 and X7YZ_____2, each
// SELECT's text in Expression; the first may itself hold unions) and the last UNION's kind in
// the options: DISTINCT set for UNION, clear for UNION ALL.
std::string unionSql(const std::vector<QueryRow>& rows) {
  std::vector<std::string> parts;
  for (const QueryRow* input : rowsOf(rows, query_attr::kInput)) {
    parts.push_back(trimmedEnd(text(input->expression)));
  }
  const std::string keyword = (optionFlags(rows, nullptr) & kDistinct) ? "UNION " : "UNION ALL ";
  std::string sql;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    sql += i == 0 ? parts[i] : std::string(kCrLf) + keyword + parts[i];
  }
  std::vector<std::string> clauses{sql};
  std::vector<std::string> orders;
  for (const QueryRow* order : rowsOf(rows, query_attr::kOrderBy)) {
    const bool descending = order->name1 && lowerAscii(*order->name1) == "d";
    orders.push_back(text(order->expression) + (descending ? " DESC" : ""));
  }
  if (!orders.empty()) {
    clauses.push_back("ORDER BY " + joined(orders, ", "));
  }
  return statement(clauses);
}

// A parameter's name as Access writes it in PARAMETERS: each part of a form reference
// ("Forms!Orders!OrderID") in brackets, joined by "!".
std::string parameterName(const std::string& name) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t bang = name.find('!', start);
    out += bracket(name.substr(start, bang == std::string::npos ? bang : bang - start));
    if (bang == std::string::npos) {
      return out;
    }
    out += '!';
    start = bang + 1;
  }
}

// In Jet 4, Text gets an explicit length of 255. With no parameters the result is empty, so the
// caller's prefix adds nothing.
std::string parametersLine(const std::vector<QueryRow>& rows, bool jet4) {
  std::vector<std::string> declared;
  for (const QueryRow* p : rowsOf(rows, query_attr::kParameter)) {
    std::string type = jetParameterType(p->flag);
    if (type == "Text" && jet4) {
      type += " ( 255 )";
    }
    declared.push_back(parameterName(text(p->name1)) + " " + type);
  }
  if (declared.empty()) {
    return "";
  }
  return "PARAMETERS " + joined(declared, ", ") + ";" + std::string(kCrLf);
}

// The items of a list at its top level: commas inside parentheses, brackets or quotes do not
// divide. Blanks around each item go.
std::vector<std::string> topLevelItems(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  int depth = 0;
  char quote = 0;
  for (char c : list) {
    if (quote != 0) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'' || c == '[') {
      quote = c == '[' ? ']' : c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(item);
      item.clear();
      continue;
    }
    item += c;
  }
  items.push_back(item);
  for (std::string& i : items) {
    const std::size_t first = i.find_first_not_of(" \r\n\t");
    i = first == std::string::npos ? "" : trimmedEnd(i.substr(first));
  }
  return items;
}

// Where a word stands at the top level of a text (outside parentheses, brackets and quotes), as
// a whole word in any letter case; npos when it does not.
std::size_t topLevelWord(const std::string& sql, std::string_view word, std::size_t from = 0) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = from; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'' || c == '[') {
      quote = c == '[' ? ']' : c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && (i == 0 || !isNameChar(static_cast<unsigned char>(sql[i - 1]))) &&
               i + word.size() <= sql.size() &&
               equalsIgnoringAsciiCase(sql.substr(i, word.size()), word) &&
               (i + word.size() == sql.size() ||
                !isNameChar(static_cast<unsigned char>(sql[i + word.size()])))) {
      return i;
    }
  }
  return std::string::npos;
}

// A literal of an IN list as the column it names: quotes gone, doubled quotes single.
std::string unquoted(const std::string& item) {
  if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') &&
      item.back() == item.front()) {
    std::string out;
    for (std::size_t i = 1; i + 1 < item.size(); ++i) {
      out += item[i];
      if (item[i] == item.front() && item[i + 1] == item.front()) {
        ++i;
      }
    }
    return out;
  }
  return item;
}
}  // namespace

// Plain means non-empty, not starting with a digit and made only of name characters. Anything
// else, the empty name included, goes through bracket.
std::string jetName(const std::string& name) {
  const bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                     std::all_of(name.begin(), name.end(), [](char c) { return isNameChar(c); });
  return plain ? name : bracket(name);
}

// Only the first kind row is checked. Any parameter row disqualifies the query, even when its kind
// is select.
bool isPlainSelect(const std::vector<QueryRow>& rows) {
  const auto kinds = rowsOf(rows, query_attr::kKind);
  return !kinds.empty() && kinds.front()->flag == kSelectQueryKind &&
         rowsOf(rows, query_attr::kParameter).empty();
}

std::string jetSelectSql(const std::vector<QueryRow>& rows) {
  std::vector<std::string> clauses;
  clauses.push_back("SELECT " + selectList(rows, allColumns));
  addSourceClauses(rows, clauses);
  return statement(clauses);
}

std::vector<std::string> jetResultColumns(const std::vector<QueryRow>& rows,
                                          const ColumnLookup& columns_of) {
  // Inputs by the name the query uses for them (alias or name), in order.
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const QueryRow* input : rowsOf(rows, query_attr::kInput)) {
    const std::string name = text(input->name1);
    inputs.emplace_back(input->name2.value_or(name), name);
  }
  // The alias resolves to the table's name for the lookup. A name no input gives is passed to
  // columns_of as written.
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
  // Each unnamed expression that is not a plain column gets the next number: Expr1000, then
  // Expr1001.
  int expr_number = 1000;
  for (const QueryRow* column : rowsOf(rows, query_attr::kColumn)) {
    const std::string expr = text(column->expression);
    if (column->name1) {
      items.push_back({"", *column->name1, true});
    } else if (expr == "*") {
      expandAll();
    } else if (expr.size() > 2 && expr.compare(expr.size() - 2, 2, ".*") == 0) {
      std::string table = expr.substr(0, expr.size() - 2);
      // "[Order Details].*" looks up Order Details without its brackets.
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

  // Counted without regard to ASCII case, so "id" and "ID" collide.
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

namespace lumbrel {
namespace {

struct KindFlag {
  long flags;
  QueryKind kind;
  const char* name;
};
// MSysObjects Flags & 0xF0 of each kind, and the kind's name in the listing.
constexpr KindFlag kKinds[] = {
    {0, QueryKind::Select, "select"},
    {16, QueryKind::Crosstab, "crosstab"},
    {32, QueryKind::Delete, "delete"},
    {48, QueryKind::Update, "update"},
    {64, QueryKind::Append, "append"},
    {80, QueryKind::MakeTable, "make_table"},
    {96, QueryKind::DataDefinition, "data_definition"},
    {112, QueryKind::PassThrough, "pass_through"},
    {128, QueryKind::Union, "union"},
};
// Only these four bits decide the kind. A value missing from the table, such as 0x90, gives
// nullopt.
constexpr long kKindMask = 0xF0;

}  // namespace

std::optional<QueryKind> queryKindOf(long object_flags) {
  for (const KindFlag& k : kKinds) {
    if ((object_flags & kKindMask) == k.flags) {
      return k.kind;
    }
  }
  return std::nullopt;
}

// A kind missing from the table gives an empty name.
const char* queryKindName(QueryKind kind) {
  for (const KindFlag& k : kKinds) {
    if (k.kind == kind) {
      return k.name;
    }
  }
  return "";
}

// The name must match exactly, letter case included.
std::optional<QueryKind> queryKindNamed(const std::string& name) {
  for (const KindFlag& k : kKinds) {
    if (name == k.name) {
      return k.kind;
    }
  }
  return std::nullopt;
}

// Codes not listed, such as 13 and 14, fall through to "Value".
std::string jetParameterType(long code) {
  // The type codes are those of the columns (DAO's dbBoolean ... dbTimeStamp).
  switch (code) {
    case 1:
      return "Bit";
    case 2:
      return "Byte";
    case 3:
      return "Short";
    case 4:
      return "Long";
    case 5:
      return "Currency";
    case 6:
      return "IEEESingle";
    case 7:
      return "IEEEDouble";
    case 8:
      return "DateTime";
    case 9:
      return "Binary";
    case 10:
      return "Text";
    case 11:
      return "LongBinary";
    case 12:
      return "Memo";
    case 15:
      return "Guid";
    case 16:
      return "BigInt";
    case 17:
      return "VarBinary";
    case 18:
      return "Char";
    case 19:
      return "Numeric";
    case 20:
      return "Decimal";
    case 21:
      return "Float";
    case 22:
      return "Time";
    case 23:
      return "TimeStamp";
    default:
      return "Value";
  }
}

// Names come as stored, without the brackets the PARAMETERS line adds.
std::vector<QueryParameter> jetQueryParameters(const std::vector<QueryRow>& rows) {
  std::vector<QueryParameter> out;
  for (const QueryRow* p : rowsOf(rows, query_attr::kParameter)) {
    out.push_back({text(p->name1), jetParameterType(p->flag)});
  }
  return out;
}

// Pass-through and data-definition queries return the kind row's text verbatim, without
// PARAMETERS, or "" when there is no kind row. Other kinds get the PARAMETERS line first, and a
// kind with no case below yields that line alone.
std::string jetQuerySql(const std::vector<QueryRow>& rows, QueryKind kind, bool jet4) {
  if (kind == QueryKind::PassThrough || kind == QueryKind::DataDefinition) {
    const QueryRow* row = kindRow(rows);
    return row == nullptr ? "" : text(row->expression);
  }
  std::string sql = parametersLine(rows, jet4);
  switch (kind) {
    case QueryKind::Select:
      return sql + jetSelectSql(rows);
    case QueryKind::Crosstab:
      return sql + crosstabSql(rows);
    case QueryKind::Union:
      return sql + unionSql(rows);
    case QueryKind::Append:
      return sql + appendSql(rows);
    case QueryKind::Update:
      return sql + updateSql(rows);
    case QueryKind::Delete: {
      // The delete list is the select list, so stored columns such as "T.*" follow DELETE.
      std::vector<std::string> clauses{"DELETE " + selectList(rows, allColumns)};
      addSourceClauses(rows, clauses);
      return sql + statement(clauses);
    }
    case QueryKind::MakeTable: {
      std::vector<std::string> clauses{"SELECT " + selectList(rows, allColumns) + " INTO " +
                                       targetTable(rows)};
      addSourceClauses(rows, clauses);
      return sql + statement(clauses);
    }
    default:
      return sql;
  }
}

// The names come from the first part's text alone. "SELECT DISTINCT a, b AS c, x+1 FROM T" gives
// "a", "c" and "Expr1000". The result is empty when there is no input or no top-level SELECT.
std::vector<std::string> jetUnionColumns(const std::vector<QueryRow>& rows) {
  const auto inputs = rowsOf(rows, query_attr::kInput);
  if (inputs.empty()) {
    return {};
  }
  const std::string first = text(inputs.front()->expression);
  std::size_t start = topLevelWord(first, "SELECT");
  if (start == std::string::npos) {
    return {};
  }
  // Skips the six letters of SELECT.
  start += 6;
  std::size_t end = first.size();
  // The list ends at the earliest of these words at the top level. Words that are absent give
  // npos, which leaves `end` unchanged.
  for (std::string_view word : {"FROM", "WHERE", "UNION", "GROUP", "ORDER", "HAVING"}) {
    end = std::min(end, topLevelWord(first, word, start));
  }
  std::vector<std::string> items = topLevelItems(first.substr(start, end - start));
  // The predicates before the first column.
  if (!items.empty()) {
    // The whole-word test keeps DISTINCT from matching the start of DISTINCTROW.
    for (std::string_view word : {"DISTINCTROW", "DISTINCT", "ALL"}) {
      if (topLevelWord(items.front(), word) == 0) {
        items.front() = items.front().substr(word.size());
        items.front().erase(0, items.front().find_first_not_of(" \r\n\t"));
      }
    }
  }
  std::vector<std::string> names;
  int expr_number = 1000;
  for (const std::string& item : items) {
    std::size_t as = std::string::npos;
    // The last top-level AS wins, so an AS inside a CAST or function call does not split the item.
    for (std::size_t at = topLevelWord(item, "AS"); at != std::string::npos;
         at = topLevelWord(item, "AS", at + 2)) {
      as = at;
    }
    if (as != std::string::npos) {
      std::string alias = item.substr(as + 2);
      alias.erase(0, alias.find_first_not_of(" \r\n\t"));
      if (auto ref = parseRef(alias)) {
        names.push_back(ref->column);
        continue;
      }
    }
    if (auto ref = parseRef(item)) {
      names.push_back(ref->column);
    } else {
      names.push_back("Expr" + std::to_string(expr_number++));
    }
  }
  return names;
}

// Row headings are named by jetResultColumns over every row except the value and pivot columns.
// Fixed column headings then come from the pivot's In list: "Format(d,'mmm') In ('Jan','Feb')"
// adds Jan and Feb. Without an In list, only the row headings are named.
std::vector<std::string> jetCrosstabColumns(const std::vector<QueryRow>& rows,
                                            const ColumnLookup& columns_of) {
  std::vector<QueryRow> headings;
  std::string pivot;
  for (const QueryRow& row : rows) {
    if (row.attribute == query_attr::kColumn && row.flag != kCrosstabRow) {
      if (row.flag == kCrosstabPivot) {
        pivot = text(row.expression);
      }
      continue;
    }
    headings.push_back(row);
  }
  std::vector<std::string> names = jetResultColumns(headings, columns_of);
  const std::size_t in = topLevelWord(pivot, "In");
  // The parenthesis is looked for after In, and the close is the last ')' of the pivot text.
  const std::size_t open = in == std::string::npos ? in : pivot.find('(', in);
  const std::size_t close = pivot.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    for (const std::string& item : topLevelItems(pivot.substr(open + 1, close - open - 1))) {
      names.push_back(unquoted(item));
    }
  }
  return names;
}

}  // namespace lumbrel
