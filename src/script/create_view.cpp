#include "script/create_view.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/lower_text.h"
#include "common/quoting.h"
#include "common/text.h"
#include "query/translate.h"
#include "script/create_query.h"
#include "script/generator_text.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

constexpr std::string_view kStarFrom = "* from";
constexpr std::string_view kCount = "count(*)";

// A stretch of query text: a quoted literal ('...' or "...", doubled quotes inside), a bracketed
// name ([...], "]]" standing for a "]" inside), or the code between them. The translation
// rewrites only code: a literal keeps every byte, a name every byte but for the case of its
// letters, so that "* from", ";", blanks or "count(*)" inside a name or a text stay what they are.
struct Piece {
  std::string text;
  bool literal = false;  // a literal or a bracketed name
};

// The end of the bracketed name that starts at i (one past its closing "]"); an unclosed one
// runs to the end of the text.
std::size_t nameEnd(std::string_view s, std::size_t i) {
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == ']') {
      if (j + 1 < s.size() && s[j + 1] == ']') {
        ++j;
        continue;
      }
      return j + 1;
    }
  }
  return s.size();
}

// The end of the quoted literal that starts at i; an unterminated one runs to the end.
std::size_t literalEnd(std::string_view s, std::size_t i) {
  const char quote = s[i];
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] != quote) {
      ++j;
    } else if (j + 1 < s.size() && s[j + 1] == quote) {
      j += 2;
    } else {
      return j + 1;
    }
  }
  return s.size();
}

std::vector<Piece> splitLiterals(std::string_view s) {
  std::vector<Piece> pieces;
  std::string code;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c != '[' && c != '\'' && c != '"') {
      code += c;
      ++i;
      continue;
    }
    const std::size_t end = c == '[' ? nameEnd(s, i) : literalEnd(s, i);
    if (!code.empty()) {
      pieces.push_back({std::move(code), false});
      code.clear();
    }
    pieces.push_back({std::string(s.substr(i, end - i)), true});
    i = end;
  }
  if (!code.empty()) {
    pieces.push_back({std::move(code), false});
  }
  return pieces;
}

// Lower case; tabs, line feeds and ";" become blanks; carriage returns go; runs of blanks
// shrink to one.
std::string normaliseCode(std::string_view code) {
  const std::string lowered = lowerText(code);
  std::string out;
  out.reserve(lowered.size());
  for (char c : lowered) {
    if (c == '\r') {
      continue;
    }
    if (c == '\t' || c == '\n' || c == ';') {
      c = ' ';
    }
    if (c == ' ' && !out.empty() && out.back() == ' ') {
      continue;
    }
    out += c;
  }
  return out;
}

bool isWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         u >= 0x80;
}

bool isClauseWord(std::string_view word) {
  return word == "select" || word == "from" || word == "where" || word == "group" ||
         word == "having" || word == "order" || word == "union";
}

// Where a count(*) stands: the clause last opened at each depth of parentheses, so that only a
// count that is a whole item of a select list is given an alias (an alias in ORDER BY or HAVING
// would not parse).
class CountAliaser {
 public:
  // Rewrites one code piece; `lastPiece` tells whether the text ends with it.
  std::string rewrite(std::string_view text, bool lastPiece) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '[') {
        const std::size_t close = text.find(']', i + 1);
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        out.append(text.substr(i, end - i));
        i = end;
      } else if (isWordChar(c)) {
        std::size_t j = i;
        while (j < text.size() && isWordChar(text[j])) {
          ++j;
        }
        const std::string_view word = text.substr(i, j - i);
        if (text.substr(i, kCount.size()) == kCount) {
          out += kCount;
          i += kCount.size();
          if (clause_[depth_] == "select" && endsItem(text, i, lastPiece)) {
            ++counts_;
            out += " as count_x";
            if (counts_ > 1) {
              out += std::to_string(counts_);
            }
          }
          continue;
        }
        if (isClauseWord(word)) {
          clause_[depth_] = std::string(word);
        }
        out += word;
        i = j;
      } else {
        if (c == '(') {
          ++depth_;
          if (clause_.size() <= depth_) {
            clause_.emplace_back();
          }
          clause_[depth_].clear();
        } else if (c == ')' && depth_ > 0) {
          --depth_;
        }
        out += c;
        ++i;
      }
    }
    return out;
  }

 private:
  // True when the select item ends right after position i: at the end of the text, before a
  // "," or before the word "from".
  static bool endsItem(std::string_view text, std::size_t i, bool lastPiece) {
    while (i < text.size() && text[i] == ' ') {
      ++i;
    }
    if (i == text.size()) {
      return lastPiece;
    }
    if (text[i] == ',') {
      return true;
    }
    const std::size_t after = i + 4;
    return text.substr(i, 4) == "from" && (after == text.size() || !isWordChar(text[after]));
  }

  std::size_t depth_ = 0;
  std::vector<std::string> clause_{std::string()};
  int counts_ = 0;
};

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string qualifiedAlias(const std::string& alias) {
  const bool regular = !alias.empty() && !(alias[0] >= '0' && alias[0] <= '9') &&
                       std::all_of(alias.begin(), alias.end(), isWordChar);
  return regular ? alias : bracket(alias);
}

// Reports a view that is left out, in the text (as a comment of the script or page) and in the
// run's status and log, so that the user learns which view to create by hand.
void reportSkipped(RunContext& ctx, ExecMode exec, const std::string& viewName,
                   const ViewNotDescribed& why, std::string& result) {
  const std::string message =
      "视图 [dbo]." + commentText(bracket(viewName)) + " 未创建: " + commentText(why.what());
  if (exec != ExecMode::Direct) {
    result += kCrLf + std::string(commentPrefix(exec)) + message;
  }
  reportProblem(ctx, message);
}

// Whether the table of that name (lowered) has a column of that name (lowered).
bool tableHasColumn(const Catalogue& catalogue, std::string_view table, std::string_view column) {
  return std::any_of(catalogue.tables.begin(), catalogue.tables.end(), [&](const Table& t) {
    return lowerText(t.name) == table &&
           std::any_of(t.columns.begin(), t.columns.end(),
                       [&](const Column& c) { return lowerText(c.name) == column; });
  });
}

bool anyTableHasColumn(const Catalogue& catalogue, std::string_view column) {
  return std::any_of(catalogue.tables.begin(), catalogue.tables.end(), [&](const Table& t) {
    return std::any_of(t.columns.begin(), t.columns.end(),
                       [&](const Column& c) { return lowerText(c.name) == column; });
  });
}

// Where the input's name ends in a lowered result column "input.column", or npos when the column
// is not qualified. A column's own name may hold dots: the split is where the file has a table
// with that column; a name that is a column of the file as a whole is not split; otherwise (an
// alias, a query) the first dot divides.
std::size_t qualifierEnd(const Catalogue& catalogue, std::string_view item) {
  for (std::size_t dot = item.find('.'); dot != std::string_view::npos;
       dot = item.find('.', dot + 1)) {
    if (tableHasColumn(catalogue, item.substr(0, dot), item.substr(dot + 1))) {
      return dot;
    }
  }
  if (anyTableHasColumn(catalogue, item)) {
    return std::string_view::npos;
  }
  return item.find('.');
}

}  // namespace

std::string cleanViewDefinition(const std::string& definition) {
  std::string out;
  out.reserve(definition.size());
  for (char c : definition) {
    if (c == '\r') {
      continue;
    }
    out += c == '\n' ? ' ' : c;
  }
  if (!out.empty()) {
    // One character, not one byte: never leave half of a UTF-8 sequence behind.
    std::size_t last = out.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) {
      --last;
    }
    out.erase(last);
  }
  return out;
}

std::string GetviewColumnStr(const Catalogue& catalogue, const std::string& viewName) {
  const auto view = std::find_if(catalogue.views.begin(), catalogue.views.end(),
                                 [&](const View& v) { return v.name == viewName; });
  if (view == catalogue.views.end() || view->columns.empty()) {
    return "";
  }
  bool qualified = false;
  std::string list;
  for (const std::string& column : view->columns) {
    const std::string item = lowerText(column);
    if (!list.empty()) {
      list += ',';
    }
    const std::size_t dot = qualifierEnd(catalogue, item);
    if (dot == std::string::npos) {
      list += bracket(item);
      continue;
    }
    qualified = true;
    std::string alias = item;
    std::replace(alias.begin(), alias.end(), '.', '_');
    list += bracket(std::string_view(item).substr(0, dot)) + "." +
            bracket(std::string_view(item).substr(dot + 1)) + " as " + qualifiedAlias(alias);
  }
  return qualified ? list : "*";
}

std::string TransView(const Catalogue& catalogue, const std::string& viewName,
                      const std::string& Str) {
  std::vector<Piece> pieces = splitLiterals(Str);
  for (Piece& piece : pieces) {
    // Quoted texts and bracketed names keep their letters: no rewrite reaches inside them.
    if (!piece.literal) {
      piece.text = normaliseCode(piece.text);
    }
  }

  CountAliaser aliaser;
  bool hasStarFrom = false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].literal) {
      continue;
    }
    pieces[k].text = aliaser.rewrite(pieces[k].text, k + 1 == pieces.size());
    hasStarFrom = hasStarFrom || pieces[k].text.find(kStarFrom) != std::string::npos;
  }

  if (hasStarFrom) {
    const std::string columns = GetviewColumnStr(catalogue, viewName);
    if (columns.empty()) {
      throw ViewNotDescribed("查询 " + viewName +
                             " 的结果列无法得知,不能展开其中的 \"* from\";请在 Access "
                             "中打开并重新保存该查询,或在 SQL Server 上手工创建此视图");
    }
    const std::string replacement = columns + " from";
    for (Piece& piece : pieces) {
      if (!piece.literal) {
        piece.text = replaceAll(piece.text, kStarFrom, replacement);
      }
    }
  }

  std::string s;
  for (const Piece& piece : pieces) {
    s += piece.text;
  }
  return s;
}

std::string CreatViewSql(RunContext& ctx, ExecMode exec) {
  if (ctx.settings.queries == QueryMode::Translate) {
    return createQueryObjects(ctx, exec, query::translateQuery);
  }
  std::string result;
  for (const View& view : ctx.catalogue.views) {
    std::string body;
    try {
      body = TransView(ctx.catalogue, view.name, cleanViewDefinition(view.definition));
      if (body.find_first_not_of(' ') == std::string::npos) {
        throw ViewNotDescribed("查询 " + view.name +
                               " 没有可用的 SQL 定义;请在 Access 中检查该查询,或在 SQL "
                               "Server 上手工创建此视图");
      }
    } catch (const ViewNotDescribed& why) {
      reportSkipped(ctx, exec, view.name, why, result);
      continue;
    }

    const std::string statement = "Create view [dbo]." + bracket(view.name) + " As " + body;
    switch (exec) {
      case ExecMode::Script:
        result += kGoLine + (kCrLf + statement);
        break;
      case ExecMode::Asp:
        result += kCrLf + aspCall(statement);
        break;
      case ExecMode::Direct: {
        const std::string status = "创建视图 [dbo]." + bracket(view.name);
        ctx.view.setStatus(status);
        executeLogged(ctx, statement, status + " 完成");
        result += kCrLf + statement;
        break;
      }
    }
  }
  return result;
}

}  // namespace lumbrel
