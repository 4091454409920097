#pragma once

#include <nlohmann/json.hpp>

#include "source/catalogue.h"

namespace lumbrel {

// The catalogue as JSON: the listing of `lumbrel-cli inspect`, and the form in which a reading
// process hands the catalogue back (there as CBOR, so that every byte of a name survives).
// Warnings are not part of the listing.
nlohmann::ordered_json catalogueToJson(const Catalogue& cat);

// The inverse of catalogueToJson. Throws nlohmann::json::exception on a malformed document.
Catalogue catalogueFromJson(const nlohmann::ordered_json& doc);

}  // namespace lumbrel
