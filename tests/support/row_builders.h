#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "source/catalogue.h"
#include "source/row_values.h"

// Values and columns made by hand, for the tests that send rows to the test server.
namespace lumbrel::testing {

inline Value whole(Value::Kind kind, std::int64_t n) {
  Value v;
  v.kind = kind;
  v.whole = n;
  return v;
}

inline Value real(Value::Kind kind, double d) {
  Value v;
  v.kind = kind;
  v.real = d;
  return v;
}

inline Value text(Value::Kind kind, std::string t) {
  Value v;
  v.kind = kind;
  v.text = std::move(t);
  return v;
}

inline Column column(const std::string& name, std::uint16_t type, std::int64_t length = 0) {
  Column c;
  c.name = name;
  c.data_type = type;
  c.max_length = length;
  return c;
}

}  // namespace lumbrel::testing
