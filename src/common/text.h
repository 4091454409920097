#pragma once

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

// Whether the text holds a control character anywhere.
bool hasControlChar(std::string_view text);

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
