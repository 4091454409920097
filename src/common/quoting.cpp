/*
 * Builds quoted and bracketed forms of names and texts. Doubling copies the runs between
 * occurrences of the doubled character in whole pieces; bracketing sizes the output exactly and
 * then writes into it with writeBracketed. sqlText splits a text at its control characters into
 * quoted pieces and char(n) terms joined by "+".
 */
#include "common/quoting.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text.h"

namespace lumbrel {
namespace {

// Appends text with every c doubled; names and texts rarely hold c, so runs are copied whole.
void appendDoubling(std::string& out, std::string_view text, char c) {
  std::size_t from = 0;
  // For "a'b" with c = '\'': at = 1 appends "a'" then "'", from becomes 2, and the tail appends
  // "b", giving "a''b".
  for (std::size_t at = text.find(c); at != std::string_view::npos; at = text.find(c, at + 1)) {
    out.append(text, from, at + 1 - from);
    out += c;
    from = at + 1;
  }
  out.append(text, from, std::string_view::npos);
}

std::string doubling(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size() + 2);
  appendDoubling(out, text, c);
  return out;
}

}  // namespace

std::string bracket(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  appendBracket(out, name);
  return out;
}

void appendBracket(std::string& out, std::string_view name) {
  const std::size_t at = out.size();
  // Exact size: the name, two brackets and one extra byte per "]"; "a]b" takes 3 + 2 + 1 = 6
  // bytes, "[a]]b]".
  out.resize(at + name.size() + 2 +
             static_cast<std::size_t>(std::count(name.begin(), name.end(), ']')));
  writeBracketed(out.data() + at, name);
}

std::string doubleSingleQuotes(std::string_view text) {
  return doubling(text, '\'');
}

std::string doubleDoubleQuotes(std::string_view text) {
  return doubling(text, '"');
}

std::string sqlText(std::string_view text, bool national) {
  // One byte of 0x80 or above, from any non-ASCII UTF-8 character, is enough to make the text
  // national.
  national = national || std::any_of(text.begin(), text.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const std::string_view open = national ? "N'" : "'";
  const std::string_view code = national ? "nchar(" : "char(";
  std::string out;
  out.reserve(text.size() + 3);
  bool inQuotes = false;
  std::size_t from = 0;
  // Flushes the pending text from `from` to `to`, opening a quote first when none is open, then
  // closes any open quote.
  auto closeQuotes = [&](std::size_t to) {
    if (to > from) {
      if (!inQuotes) {
        out += out.empty() ? "" : "+";
        out += open;
        inQuotes = true;
      }
      appendDoubling(out, text.substr(from, to - from), '\'');
    }
    if (inQuotes) {
      out += '\'';
      inQuotes = false;
    }
  };
  // For "a\nb": "'a'", then "+char(10)", then the tail gives "+'b'", making "'a'+char(10)+'b'".
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!isControlChar(text[at])) {
      continue;
    }
    closeQuotes(at);
    out += out.empty() ? "" : "+";
    out += code;
    out += std::to_string(static_cast<unsigned char>(text[at]));
    out += ')';
    from = at + 1;
  }
  // The empty text opens a quote here that closeQuotes at once closes, giving "''"; a text ending
  // in a control character skips this.
  if (from < text.size() || out.empty()) {
    if (out.empty()) {
      out += open;
      inQuotes = true;
    }
    closeQuotes(text.size());
  }
  return out;
}

}  // namespace lumbrel
