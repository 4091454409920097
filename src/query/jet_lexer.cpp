/*
 * Splits a Jet SQL statement into tokens in one left-to-right pass, and turns byte offsets into
 * line and column for error messages. The Lexer skips whitespace and dispatches on the first
 * character to a scanner for bracketed names, quoted text, #dates#, decimal or &H/&O numbers,
 * words or symbols, then appends a final token with an empty span at the end of the text. Whether
 * '.' or '&' begins a number depends on the tokens already produced. Any malformed token stops the
 * scan through failAt, which throws ParseError with the offset, line and column.
 */
#include "query/jet_lexer.h"

#include <cctype>
#include <cstring>

#include "common/text.h"
#include "query/jet_parser.h"

namespace lumbrel::query {
namespace {

bool isWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes at or above 0x80 count as word bytes, so UTF-8 letters such as Chinese names stay inside
  // one word without decoding.
  return std::isalnum(b) != 0 || c == '_' || b >= 0x80;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Whether a token ends an operand, so that what follows is an operator (a "." after a name is a
// separator, not the start of a number; "&H" after an operand is the & operator).
bool endsOperand(const std::vector<Token>& tokens) {
  // With nothing before it, ".5" or "&H1F" at the start is a number.
  if (tokens.empty()) {
    return false;
  }
  const Token& last = tokens.back();
  switch (last.kind) {
    case TokenKind::Word:
    case TokenKind::Bracketed:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Date:
      return true;
    case TokenKind::Symbol:
      return last.text == ")";
    case TokenKind::End:
      return false;
  }
  return false;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::vector<Token> run() {
    while (true) {
      skipBlanks();
      if (pos_ >= text_.size()) {
        break;
      }
      tokens_.push_back(next());
    }
    Token end;
    // The vector is never empty, even for blank text.
    end.begin = end.end = text_.size();
    tokens_.push_back(end);
    // The tokens are moved out, so each Lexer serves a single run; tokenize builds a fresh one.
    return std::move(tokens_);
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
            text_[pos_] == '\n' || text_[pos_] == '\f' || text_[pos_] == '\v')) {
      ++pos_;
    }
  }

  // Past the end this yields '\0', which is neither a digit nor a word byte, so lookahead needs no
  // bounds checks.
  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  Token make(TokenKind kind, std::size_t begin, std::string text) {
    Token t;
    t.kind = kind;
    t.begin = begin;
    // The end is the current position, so every scanner must advance pos_ before calling make.
    t.end = pos_;
    t.text = std::move(text);
    return t;
  }

  Token next() {
    const char c = text_[pos_];
    if (c == '[') {
      return bracketed();
    }
    if (c == '"' || c == '\'') {
      return quoted(c);
    }
    if (c == '#') {
      return date();
    }
    // Example: in "(.5" the '.' follows "(", which ends no operand, so ".5" is a number; after a
    // name the '.' is a separator.
    if (isDigit(c) || (c == '.' && isDigit(at(pos_ + 1)) && !endsOperand(tokens_))) {
      return number();
    }
    // Example: "+ &H1F" is a literal, but "a &H1F" is a followed by the & operator and a word.
    if (c == '&' &&
        (at(pos_ + 1) == 'H' || at(pos_ + 1) == 'h' || at(pos_ + 1) == 'O' ||
         at(pos_ + 1) == 'o') &&
        isHexDigit(at(pos_ + 2)) && !endsOperand(tokens_)) {
      return radixNumber();
    }
    if (isWordByte(c)) {
      const std::size_t begin = pos_;
      // "$" continues a word: Left$, Mid$ and names that hold one.
      while (pos_ < text_.size() && (isWordByte(text_[pos_]) || text_[pos_] == '$')) {
        ++pos_;
      }
      return make(TokenKind::Word, begin, std::string(text_.substr(begin, pos_ - begin)));
    }
    return symbol();
  }

  Token bracketed() {
    const std::size_t begin = pos_++;
    std::string name;
    while (true) {
      if (pos_ >= text_.size()) {
        failAt(text_, begin, "方括号 \"[\" 没有对应的 \"]\"");
      }
      const char c = text_[pos_++];
      if (c == ']') {
        // A doubled "]" is one literal "]": "[a]]b]" gives the name "a]b".
        if (at(pos_) == ']') {
          name += ']';
          ++pos_;
          continue;
        }
        break;
      }
      name += c;
    }
    return make(TokenKind::Bracketed, begin, std::move(name));
  }

  Token quoted(char quote) {
    const std::size_t begin = pos_++;
    std::string value;
    while (true) {
      if (pos_ >= text_.size()) {
        failAt(text_, begin, std::string("文字常量缺少结尾的引号 ") + quote);
      }
      const char c = text_[pos_++];
      if (c == quote) {
        // Only the same quote character is doubled: 'It''s' gives It's, while a '"' inside '…' is
        // plain text.
        if (at(pos_) == quote) {
          value += quote;
          ++pos_;
          continue;
        }
        break;
      }
      value += c;
    }
    Token t = make(TokenKind::String, begin, std::move(value));
    t.quote = quote;
    return t;
  }

  Token date() {
    const std::size_t begin = pos_++;
    const std::size_t close = text_.find('#', pos_);
    // A date literal must close on the same line. Its contents are kept unchecked.
    if (close == std::string_view::npos ||
        text_.substr(pos_, close - pos_).find_first_of("\r\n") != std::string_view::npos) {
      failAt(text_, begin, "日期常量缺少结尾的 \"#\"");
    }
    std::string value(text_.substr(pos_, close - pos_));
    pos_ = close + 1;
    return make(TokenKind::Date, begin, std::move(value));
  }

  Token number() {
    const std::size_t begin = pos_;
    while (isDigit(at(pos_))) {
      ++pos_;
    }
    if (at(pos_) == '.' && isDigit(at(pos_ + 1))) {
      ++pos_;
      while (isDigit(at(pos_))) {
        ++pos_;
      }
    } else if (at(pos_) == '.' && !isWordByte(at(pos_ + 1)) && at(pos_ + 1) != '*' &&
               at(pos_ + 1) != '[') {
      ++pos_;  // "1." is a number; "1.x" would be a name's part
    }
    const char e = at(pos_);
    if ((e == 'E' || e == 'e') &&
        (isDigit(at(pos_ + 1)) ||
         ((at(pos_ + 1) == '+' || at(pos_ + 1) == '-') && isDigit(at(pos_ + 2))))) {
      // Skips the 'E' and its first digit or sign, as in "1E3" or "2e-5". A bare "1E" is not taken
      // as an exponent and fails below.
      pos_ += 2;
      while (isDigit(at(pos_))) {
        ++pos_;
      }
    }
    // A number running straight into a word byte, as in "12ab", is an error, not two tokens.
    if (isWordByte(at(pos_))) {
      failAt(text_, begin,
             "无法识别的数字 \"" + std::string(text_.substr(begin, pos_ + 1 - begin)) + "\"");
    }
    return make(TokenKind::Number, begin, std::string(text_.substr(begin, pos_ - begin)));
  }

  Token radixNumber() {
    const std::size_t begin = pos_;
    pos_ += 2;
    while (isHexDigit(at(pos_))) {
      ++pos_;
    }
    if (at(pos_) == '&') {
      // The Long marker stays in the token text, as in "&HFFFF&".
      ++pos_;  // &HFFFF& marks a Long
    }
    return make(TokenKind::Number, begin, std::string(text_.substr(begin, pos_ - begin)));
  }

  Token symbol() {
    const std::size_t begin = pos_;
    const char c = text_[pos_];
    const char n = at(pos_ + 1);
    // Two-character comparisons are matched first, so "<>" is one token while "=<" is two.
    if ((c == '<' && (n == '>' || n == '=')) || (c == '>' && n == '=')) {
      pos_ += 2;
      return make(TokenKind::Symbol, begin, std::string(text_.substr(begin, 2)));
    }
    // Any other character outside strings and brackets, such as '$', '%' or '{', stops the scan.
    if (std::strchr("(),;.!*+-/\\^&=<>?", c) == nullptr) {
      failAt(text_, begin, "无法识别的字符 \"" + visibleText(text_.substr(begin, 1)) + "\"");
    }
    ++pos_;
    return make(TokenKind::Symbol, begin, std::string(1, c));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
  return Lexer(text).run();
}

TextPosition positionOf(std::string_view text, std::size_t offset) {
  TextPosition p;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else if (text[i] != '\r' && (b & 0xC0) != 0x80) {
      // Example: for "ab\n中x" the x is on the next line, one column past the reset, because 中's
      // two continuation bytes add nothing. '\r' adds nothing, so CRLF counts as one break.
      ++p.column;  // one per character: UTF-8 continuation bytes do not count
    }
  }
  return p;
}

void failAt(std::string_view text, std::size_t offset, const std::string& what) {
  // Offsets past the text stop counting at its end.
  const TextPosition p = positionOf(text, offset);
  throw ParseError(
      "Jet SQL 第 " + std::to_string(p.line) + " 行第 " + std::to_string(p.column) + " 列:" + what,
      offset, p.line, p.column);
}

}  // namespace lumbrel::query
