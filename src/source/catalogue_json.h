#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "source/catalogue.h"

namespace lumbrel {

// The listing of `lumbrel-cli inspect`: the catalogue as one JSON document, laid out as the JSON
// library's dump(2, ' ', false, replace) lays it out (text that is no UTF-8 replaced). Written
// straight from the catalogue: on a thousand tables, building and freeing a JSON tree cost more
// than the rest of the listing. Warnings are not part of it.
std::string catalogueJsonText(const Catalogue& cat);

// The same document as a JSON tree.
nlohmann::ordered_json catalogueToJson(const Catalogue& cat);

// The inverse of catalogueToJson. Throws nlohmann::json::exception on a malformed document.
Catalogue catalogueFromJson(const nlohmann::ordered_json& doc);

}  // namespace lumbrel
