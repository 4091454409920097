#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "source/mdb_raii.h"
#include "source/property_blocks.h"

namespace lumbrel::mdb {

// Jet 4 text as UTF-8: UTF-16LE, or its compressed form (0xFF 0xFE, then one byte for each
// character below U+0100, a 0x00 byte switching to and from two bytes a character). Every
// character is kept: one outside the BMP (a surrogate pair), and a NUL inside the text (NULs at
// its end are padding and dropped). A surrogate without its partner becomes U+FFFD; an odd last
// byte is no character and is dropped.
std::string jet4Text(std::string_view bytes);

// Stored text (a property name or value, a text cell of a system table) as UTF-8: Jet 4's as
// jet4Text gives it, Jet 3's (in the file's code page) as libmdb converts it.
std::string storedText(MdbHandle* mdb, std::string_view bytes);

// Converts the names of a table's columns and indexes to UTF-8: Jet 4's whole, as jet4Text gives
// them; Jet 3's as libmdb converts them into its name fields, cut at a whole character to the 256
// bytes those fields hold.
class NameText {
 public:
  explicit NameText(MdbHandle* mdb);
  std::string operator()(std::string_view bytes) const;

 private:
  MdbHandle* mdb_;
  bool jet4_;
};

// A property's value as text: libmdb's conversion for text and the fixed-size numbers, "yes" or
// "no" for a Yes/No; nullopt for a value of another kind or of the wrong size.
std::optional<std::string> propertyText(MdbHandle* mdb, const PropertyValue& value);

}  // namespace lumbrel::mdb
