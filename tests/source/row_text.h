#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "source/row_values.h"
#include "source/table_rows.h"

namespace lumbrel::testing {

// A value as text, its kind first, in the form tests/second-reader/dump.mjs prints mdb-reader's
// values: "b:1", "i:-5", "c:1.5000" (currency: exact, four decimals), "r:2.5" (shortest text that
// reads back as the same double), "d:1899-12-30T00:00:00.000Z", "n:-1.2300", "t:text",
// "x:00ff" (bytes in hex), "g:GUID"; nullopt for NULL.
inline std::optional<std::string> valueText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return std::nullopt;
    case Value::Kind::Boolean:
      return "b:" + std::to_string(v.whole);
    case Value::Kind::Integer:
      return "i:" + std::to_string(v.whole);
    case Value::Kind::Currency: {
      const bool negative = v.whole < 0;
      const std::uint64_t magnitude =
          negative ? ~static_cast<std::uint64_t>(v.whole) + 1 : static_cast<std::uint64_t>(v.whole);
      std::string decimals = std::to_string(magnitude % 10000);
      decimals.insert(0, 4 - decimals.size(), '0');
      return std::string("c:") + (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." +
             decimals;
    }
    case Value::Kind::Single:
    case Value::Kind::Double: {
      char buffer[64];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, v.real);
      return "r:" + std::string(buffer, end.ptr);
    }
    case Value::Kind::Date: {
      const DateTimeParts p = jetDateParts(v.real);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "d:%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month,
                    p.day, p.hour, p.minute, p.second, p.millisecond);
      return std::string(buffer);
    }
    case Value::Kind::Decimal:
      return "n:" + v.text;
    case Value::Kind::Text:
      return "t:" + v.text;
    case Value::Kind::Binary: {
      static const char* const kHex = "0123456789abcdef";
      std::string out = "x:";
      for (const char c : v.text) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
      }
      return out;
    }
    case Value::Kind::Guid:
      return "g:" + v.text;
  }
  return "?";
}

// Every row of the table, read through `source` in batches of `batch_rows`.
inline std::vector<Row> allRows(RowSource& source, const Table& table,
                                std::size_t batch_rows = 500) {
  std::vector<Row> rows;
  source.readRows(table, batch_rows, [&rows](const std::vector<Row>& batch) {
    rows.insert(rows.end(), batch.begin(), batch.end());
    return true;
  });
  return rows;
}

}  // namespace lumbrel::testing
