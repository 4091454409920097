#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "source/mdb_raii.h"
#include "source/property_blocks.h"

namespace lumbrel::mdb {

// Stored text (a property name or value) as UTF-8, converted as libmdb converts the file's text.
std::string storedText(MdbHandle* mdb, std::string_view bytes);

// A column's or index's name from a table's definition as UTF-8, converted as libmdb converts it
// into its name fields: cut, at a whole character, to the 256 bytes those fields hold.
std::string storedName(MdbHandle* mdb, std::string_view bytes);

// A property's value as text: libmdb's conversion for text and the fixed-size numbers, "yes" or
// "no" for a Yes/No; nullopt for a value of another kind or of the wrong size.
std::optional<std::string> propertyText(MdbHandle* mdb, const PropertyValue& value);

}  // namespace lumbrel::mdb
