#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "source/mdb_raii.h"
#include "source/property_blocks.h"

namespace lumbrel::mdb {

// Stored text (a property name or value) as UTF-8, converted as libmdb converts the file's text.
std::string storedText(MdbHandle* mdb, std::string_view bytes);

// Converts the names of a table's columns and indexes as libmdb converts them into its name
// fields: to UTF-8, cut at a whole character to the 256 bytes those fields hold. Most names are
// plain ASCII, which libmdb's conversion (through iconv) of Jet 4's UTF-16 to UTF-8 leaves as it
// is; those are copied here instead.
class NameText {
 public:
  explicit NameText(MdbHandle* mdb);
  std::string operator()(std::string_view bytes) const;

 private:
  MdbHandle* mdb_;
  bool ascii_as_is_;  // whether libmdb's conversion would leave plain ASCII as it is
};

// A property's value as text: libmdb's conversion for text and the fixed-size numbers, "yes" or
// "no" for a Yes/No; nullopt for a value of another kind or of the wrong size.
std::optional<std::string> propertyText(MdbHandle* mdb, const PropertyValue& value);

}  // namespace lumbrel::mdb
