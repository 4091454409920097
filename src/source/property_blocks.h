#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrel {

// One property as stored: its Jet data type and its bytes.
struct PropertyValue {
  unsigned char type = 0;
  std::string bytes;
};

// The properties of one object: the table itself (no name) or one of its columns (the column's
// name).
struct PropertyBlock {
  std::string name;
  std::map<std::string, PropertyValue> values;
};

// Turns stored text (a property name, a block name) into UTF-8, as the file's format writes it.
using StoredTextDecoder = std::function<std::string(std::string_view)>;

// Reads the property blocks that Access keeps for a table in MSysObjects.LvProp ("KKD" in Jet 3,
// "MR2" in Jet 4). Every length in the blocks is checked against what holds it: a damaged
// block yields nullopt rather than a part of the properties.
std::optional<std::vector<PropertyBlock>> parsePropertyBlocks(std::string_view data,
                                                              const StoredTextDecoder& text);

}  // namespace lumbrel
