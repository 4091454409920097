/*
 * Checks that packRow and unpackRows carry rows through one byte string unchanged, and that
 * unpackRows refuses bytes that do not match the count of rows and columns the caller asks for.
 * Rows are packed one after another into one string, then unpacked in a single call. The value
 * helper sets every field of a Value and same compares every field, doubles by their bits.
 */
#include "source/row_wire.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lumbrel {
namespace {

// Sets all four fields, so the fields a kind leaves unused are zero or empty and the comparison in
// same checks that the round trip keeps them that way.
Value value(Value::Kind kind, std::int64_t whole = 0, double real = 0, std::string text = {}) {
  Value v;
  v.kind = kind;
  v.whole = whole;
  v.real = real;
  v.text = std::move(text);
  return v;
}

// Compares the doubles by their bits rather than with ==, so -0.0 does not pass for 0.0 and the
// denormal must come back with exactly the same bits.
bool same(const Value& a, const Value& b) {
  return a.kind == b.kind && a.whole == b.whole &&
         std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real) &&
         a.text == b.text;
}

// Every kind, with the values at the ends of its range, comes back bit for bit.
TEST(RowWire, EveryKindComesBackExactly) {
  using K = Value::Kind;
  // Eight bytes with NULs inside; the length argument keeps them all, where the constructor that
  // takes a C string alone would stop at the first NUL.
  const std::string binary("\0\xff\x00zero\0", 8);
  const std::vector<Row> rows = {
      {value(K::Null), value(K::Boolean, 1), value(K::Boolean, 0),
       value(K::Integer, std::numeric_limits<std::int32_t>::min()), value(K::Integer, 255)},
      {value(K::Currency, std::numeric_limits<std::int64_t>::min()),
       value(K::Currency, std::numeric_limits<std::int64_t>::max()), value(K::Currency, -1),
       value(K::Single, 0, -3.4028234663852886e+38), value(K::Double, 0, -0.0)},
      {value(K::Double, 0, std::numeric_limits<double>::denorm_min()),
       value(K::Date, 0, 2958465.999988426), value(K::Decimal, 0, 0, "-99999999999999.9999"),
       value(K::Text, 0, 0, "张三 Zoë\r\n"), value(K::Binary, 0, 0, binary)},
      {value(K::Guid, 0, 0, "00000000-0000-0000-0000-000000000000"), value(K::Text),
       value(K::Binary), value(K::Null), value(K::Text, 0, 0, std::string(70'000, 'm'))},
  };
  // packRow appends to packed, so the four rows lie end to end in the order they were packed.
  std::string packed;
  for (const Row& row : rows) {
    packRow(row, packed);
  }
  // back starts with a leftover row; the size check below shows that unpackRows replaces what was
  // there instead of adding after it.
  std::vector<Row> back = {{value(K::Text, 7, 7, "left over from an earlier batch")}};
  // Four rows of five columns, the same counts the rows were packed with.
  unpackRows(packed, rows.size(), 5, back);
  ASSERT_EQ(back.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < 5; ++c) {
      EXPECT_TRUE(same(back[r][c], rows[r][c])) << "row " << r << " column " << c;
    }
  }
}

// Bytes that are not exactly the rows asked for are our own fault, said as such.
TEST(RowWire, BytesThatAreNotTheRowsAskedForAreRefused) {
  std::string packed;
  // One row of two values: a three-letter text and the integer 300.
  packRow({value(Value::Kind::Text, 0, 0, "abc"), value(Value::Kind::Integer, 300)}, packed);
  std::vector<Row> rows;
  // Each case spoils one thing: the last byte is cut, one byte is added, the first byte (the first
  // value's kind) is replaced by 0x20, or the second byte is set to 0x7f so the text claims more
  // bytes than follow.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"cut short", packed.substr(0, packed.size() - 1)},
      {"one byte more", packed + "x"},
      {"unknown kind", std::string(1, '\x20') + packed.substr(1)},
      {"text longer than the bytes", packed.substr(0, 1) + "\x7f" + packed.substr(2)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(unpackRows(bytes, 1, 2, rows), PackedRowsError);
  }
  // The right count of rows, but packed with another count of columns.
  EXPECT_THROW(unpackRows(packed, 1, 3, rows), PackedRowsError);
  // The unspoiled bytes unpack with the counts they were packed with, so each refusal above comes
  // from the spoiled bytes alone.
  EXPECT_NO_THROW(unpackRows(packed, 1, 2, rows));
}

}  // namespace
}  // namespace lumbrel
