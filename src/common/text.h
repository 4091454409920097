#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Small rules about text that every layer uses, each written once.
namespace lumbrel {

// Line breaks in every generated and saved text.
inline constexpr char kCrLf[] = "\r\n";

// The byte in lower case when it is an ASCII capital; any other byte as it is, whatever the
// locale (names are compared as the file stores them, not as the machine's language would).
constexpr char lowerAsciiChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters in lower case; other bytes (UTF-8 text included) as they are.
std::string lowerAscii(std::string_view text);

// Whether two names are the same but for the case of ASCII letters, as Jet compares names.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether the byte is a control character (0x00-0x1F or 0x7F).
constexpr bool isControlChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// Whether any of the eight bytes of `word` is a control character. A byte below n sets its top
// bit in (x - n per byte) & ~x; a byte equal to 0x7F is a zero byte of x ^ 0x7F per byte. The
// test is exact for whether one is there, not for which.
constexpr bool wordHasControlChar(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  const std::uint64_t del = word ^ (kOnes * 0x7F);
  return ((((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & kTops) != 0;
}

// Whether the text holds a control character anywhere. Inline: a run asks it of every name of
// the catalogue, most of them a few bytes long, eight bytes looked at in a step.
inline bool hasControlChar(std::string_view text) {
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (wordHasControlChar(word)) {
      return true;
    }
  }
  for (; i < text.size(); ++i) {
    if (isControlChar(text[i])) {
      return true;
    }
  }
  return false;
}

// A text as it may be shown to the user in a status line, a log line or on the terminal: every
// control character becomes a visible escape \xNN (ESC is \x1b, a line feed \x0a), so that a
// name can neither drive the terminal nor start a line of its own. Other text is unchanged.
std::string visibleText(std::string_view text);
// Appends the text to `out` as visibleText writes it, plain runs copied whole.
void appendVisibleText(std::string& out, std::string_view text);

// A text as it may stand in one comment or status line: a line break or other control
// character would end the line and let the rest be read as something else, so each becomes a
// blank.
std::string commentText(std::string_view text);

}  // namespace lumbrel
