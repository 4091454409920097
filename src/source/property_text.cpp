#include "source/property_text.h"

#include <array>
#include <cstring>
#include <vector>

namespace lumbrel::mdb {

std::string storedText(MdbHandle* mdb, std::string_view bytes) {
  // Three bytes of UTF-8 at most for each stored byte.
  std::vector<char> out(3 * bytes.size() + 4, '\0');
  mdb_unicode2ascii(mdb, bytes.data(), bytes.size(), out.data(), out.size());
  return out.data();
}

namespace {

// The size of libmdb's name fields, their terminating NUL included.
constexpr std::size_t kNameRoom = sizeof(MdbColumn::name);
constexpr unsigned char kFirstNonAscii = 0x80;

std::string libmdbName(MdbHandle* mdb, std::string_view bytes) {
  std::array<char, kNameRoom> out;
  out[0] = '\0';
  mdb_unicode2ascii(mdb, bytes.data(), bytes.size(), out.data(), out.size());
  return out.data();
}

}  // namespace

NameText::NameText(MdbHandle* mdb)
    // Jet 4 stores names as UTF-16, which libmdb converts to the character set that
    // mdb_target_charset names: UTF-8 unless MDBICONV says otherwise. Jet 3 stores them in the
    // file's code page, some of which give other characters for some ASCII bytes (Shift-JIS has
    // a yen sign for the backslash), so its names always go through libmdb.
    : mdb_(mdb),
      ascii_as_is_(mdb->f->jet_version != MDB_VER_JET3 &&
                   std::strcmp(mdb_target_charset(mdb), "UTF-8") == 0) {}

std::string NameText::operator()(std::string_view bytes) const {
  constexpr std::size_t kUnit = 2;  // bytes of a UTF-16 character
  // libmdb cuts longer names, and an odd length is not whole characters.
  if (!ascii_as_is_ || bytes.size() % kUnit != 0 || bytes.size() / kUnit >= kNameRoom) {
    return libmdbName(mdb_, bytes);
  }
  std::string out(bytes.size() / kUnit, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[kUnit * i]);
    // NUL ends libmdb's names; Jet 4's compressed form starts with a character that is not ASCII.
    if (low == 0 || low >= kFirstNonAscii || bytes[kUnit * i + 1] != '\0') {
      return libmdbName(mdb_, bytes);
    }
    out[i] = static_cast<char>(low);
  }
  return out;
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
