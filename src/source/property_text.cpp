#include "source/property_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/utf8.h"

namespace lumbrel::mdb {

namespace {

// The size of libmdb's name fields, their terminating NUL included.
constexpr std::size_t kNameRoom = sizeof(MdbColumn::name);
constexpr unsigned char kCompressedMark0 = 0xFF;
constexpr unsigned char kCompressedMark1 = 0xFE;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kPastSurrogates = 0xE000;
constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kFirstNonAscii = 0x80;

std::string libmdbText(MdbHandle* mdb, std::string_view bytes, std::size_t room) {
  std::vector<char> out(room, '\0');
  mdb_unicode2ascii(mdb, bytes.data(), bytes.size(), out.data(), out.size());
  return out.data();
}

// Pairs UTF-16 units into characters and appends them as UTF-8.
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(std::string& out) : out_(out) {}
  ~Utf16ToUtf8() = default;
  Utf16ToUtf8(const Utf16ToUtf8&) = delete;
  Utf16ToUtf8& operator=(const Utf16ToUtf8&) = delete;

  void unit(char32_t u) {
    if (u < kFirstNonAscii && high_ == 0) {
      out_.push_back(static_cast<char>(u));
      return;
    }
    if (u >= kLowSurrogate && u < kPastSurrogates && high_ != 0) {
      appendUtf8(out_, 0x10000 + ((high_ - kHighSurrogate) << 10) + (u - kLowSurrogate));
      high_ = 0;
      return;
    }
    finish();
    if (u >= kHighSurrogate && u < kLowSurrogate) {
      high_ = u;
    } else {
      appendUtf8(out_, u >= kLowSurrogate && u < kPastSurrogates ? kReplacement : u);
    }
  }
  // A high surrogate left without its low one.
  void finish() {
    if (high_ != 0) {
      appendUtf8(out_, kReplacement);
      high_ = 0;
    }
  }

 private:
  std::string& out_;
  char32_t high_ = 0;
};

// A text of ASCII characters only, as most names are, read as its bytes: compressed, the bytes
// after the mark (none of them the NUL that switches compression); otherwise the low byte of
// each unit whose high byte is 0. False, with `out` holding a part, for any other text.
bool readAsciiText(const unsigned char* p, std::size_t n, std::string& out) {
  if (n >= 2 && p[0] == kCompressedMark0 && p[1] == kCompressedMark1) {
    for (std::size_t i = 2; i < n; ++i) {
      if (p[i] == 0 || p[i] >= kFirstNonAscii) {
        return false;
      }
    }
    out.assign(reinterpret_cast<const char*>(p) + 2, n - 2);
    return true;
  }
  // A name's characters are gathered on the stack and copied once (a short one into the
  // string's own room); a longer text is written in place.
  constexpr std::size_t kOnStack = 128;
  const std::size_t units = n / 2;
  char gathered[kOnStack];
  char* to = gathered;
  if (units > kOnStack) {
    out.resize(units);
    to = out.data();
  }
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four units at a time: each high byte 0 and each low byte below 0x80, the low bytes then
    // gathered into four.
    constexpr std::uint64_t kNotAscii = 0xFF80FF80FF80FF80ULL;
    for (; i + 4 <= units; i += 4) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + 2 * i, sizeof word);
      if ((word & kNotAscii) != 0) {
        return false;
      }
      word = (word | word >> 8) & 0x0000FFFF0000FFFFULL;
      const auto four = static_cast<std::uint32_t>(word | word >> 16);
      std::memcpy(to + i, &four, sizeof four);
    }
  }
  for (; i < units; ++i) {
    if (p[2 * i + 1] != 0 || p[2 * i] >= kFirstNonAscii) {
      return false;
    }
    to[i] = static_cast<char>(p[2 * i]);
  }
  if (units <= kOnStack) {
    out.assign(gathered, units);
  }
  return true;
}

// NULs at the end are padding (MSysNameMap's names have one); one inside a name is kept.
void dropPadding(std::string& out) {
  while (!out.empty() && out.back() == '\0') {
    out.pop_back();
  }
}

}  // namespace

std::string jet4Text(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  if (readAsciiText(p, n, out)) {
    dropPadding(out);
    return out;
  }
  out.clear();
  out.reserve(n);
  Utf16ToUtf8 chars(out);
  std::size_t i = 0;
  bool compressed = n >= 2 && p[0] == kCompressedMark0 && p[1] == kCompressedMark1;
  if (compressed) {
    i = 2;
    while (i < n) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        chars.unit(p[i++]);
      } else if (i + 1 < n) {
        chars.unit(p[i] | (char32_t{p[i + 1]} << 8));
        i += 2;
      } else {
        break;
      }
    }
  } else {
    for (; i + 1 < n; i += 2) {
      chars.unit(p[i] | (char32_t{p[i + 1]} << 8));
    }
  }
  chars.finish();
  dropPadding(out);
  return out;
}

std::string storedText(MdbHandle* mdb, std::string_view bytes) {
  if (mdb->f->jet_version != MDB_VER_JET3) {
    return jet4Text(bytes);
  }
  // Three bytes of UTF-8 at most for each stored byte.
  return libmdbText(mdb, bytes, 3 * bytes.size() + 4);
}

NameText::NameText(MdbHandle* mdb) : mdb_(mdb), jet4_(mdb->f->jet_version != MDB_VER_JET3) {}

std::string NameText::operator()(std::string_view bytes) const {
  // Jet 3 stores names in the file's code page, some of which give other characters for some
  // ASCII bytes (Shift-JIS has a yen sign for the backslash): they go through libmdb.
  return jet4_ ? jet4Text(bytes) : libmdbText(mdb_, bytes, kNameRoom);
}

std::optional<std::string> propertyText(MdbHandle* mdb, const PropertyValue& value) {
  std::size_t width = 0;
  switch (value.type) {
    case MDB_TEXT:
    case MDB_MEMO:
      return storedText(mdb, value.bytes);
    case MDB_BOOL:
      return value.bytes.empty() || value.bytes[0] == 0 ? "no" : "yes";
    case MDB_BYTE:
      width = 1;
      break;
    case MDB_INT:
      width = 2;
      break;
    case MDB_LONGINT:
    case MDB_FLOAT:
      width = 4;
      break;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
      width = 8;
      break;
    default:
      return std::nullopt;
  }
  if (value.bytes.size() != width) {
    return std::nullopt;
  }
  std::string bytes = value.bytes;
  char* text = mdb_col_to_string(mdb, bytes.data(), 0, value.type, static_cast<int>(width));
  if (text == nullptr) {
    return std::nullopt;
  }
  std::string out = text;
  g_free(text);
  return out;
}

}  // namespace lumbrel::mdb
