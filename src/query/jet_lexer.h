#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The tokens of Jet SQL text, for the parser (jet_parser.h).
namespace lumbrel::query {

enum class TokenKind {
  Word,       // a keyword or a plain name: letters, digits, "_" and any non-ASCII byte
  Bracketed,  // [any name]
  Number,     // 12  1.5  .5  1E3  &H1F
  String,     // "…" or '…'
  Date,       // #…#
  Symbol,     // ( ) , ; . ! * + - / \ ^ & = <> < > <= >= ?
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  // Word, Symbol, Number: as written. Bracketed: the name without brackets, "]]" made "]".
  // String: the value, quotes removed and doubled quotes made single. Date: between the #s.
  std::string text;
  char quote = '\0';  // String: the quote it was written with
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The tokens of the text, ending with one End token. Throws ParseError for a bracket, quote or
// # that is not closed and for a character Jet SQL has no use for.
std::vector<Token> tokenize(std::string_view text);

// Where a byte offset lies in the text, as "第 L 行第 C 列" counts it (lines split at LF, columns
// in characters, both from 1).
struct TextPosition {
  int line = 1;
  int column = 1;
};
TextPosition positionOf(std::string_view text, std::size_t offset);

// Throws ParseError with the message and the position of the offset in the text.
[[noreturn]] void failAt(std::string_view text, std::size_t offset, const std::string& what);

}  // namespace lumbrel::query
