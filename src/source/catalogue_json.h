#pragma once

#include <nlohmann/json.hpp>

#include "source/catalogue.h"

namespace lumbrel {

// The catalogue as JSON: the listing of `lumbrel-cli inspect`. Warnings are not part of it.
nlohmann::ordered_json catalogueToJson(const Catalogue& cat);

// The inverse of catalogueToJson. Throws nlohmann::json::exception on a malformed document.
Catalogue catalogueFromJson(const nlohmann::ordered_json& doc);

}  // namespace lumbrel
