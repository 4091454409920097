#include "source/property_text.h"

#include <array>
#include <vector>

namespace lumbrel::mdb {

std::string storedText(MdbHandle* mdb, std::string_view bytes) {
  // Three bytes of UTF-8 at most for each stored byte.
  std::vector<char> out(3 * bytes.size() + 4, '\0');
  mdb_unicode2ascii(mdb, bytes.data(), bytes.size(), out.data(), out.size());
  return out.data();
}

std::string storedName(MdbHandle* mdb, std::string_view bytes) {
  // The size of libmdb's name fields, their terminating NUL included.
  std::array<char, sizeof(MdbColumn::name)> out;
  out[0] = '\0';
  mdb_unicode2ascii(mdb, bytes.data(), bytes.size(), out.data(), out.size());
  return out.data();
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
