#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "source/catalogue.h"

namespace lumbrel {

// The catalogue as JSON: the listing of `lumbrel-cli inspect`. Warnings are not part of it.
nlohmann::ordered_json catalogueToJson(const Catalogue& cat);

// catalogueToJson(cat).dump(2, ' ', false, replace), the text `inspect` prints, written
// straight from the catalogue: on a thousand tables, building and freeing the JSON tree cost more
// than the rest of the listing.
std::string catalogueJsonText(const Catalogue& cat);

// The inverse of catalogueToJson. Throws nlohmann::json::exception on a malformed document.
Catalogue catalogueFromJson(const nlohmann::ordered_json& doc);

}  // namespace lumbrel
