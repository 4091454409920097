/*
 * Packs rows into a byte string and unpacks them again. Each value is written as its kind byte and
 * then a payload chosen by payloadOf: nothing for Null, a zigzag varint for whole numbers, the
 * double's eight bytes in host order for reals, or a varint length and the raw bytes for
 * everything else. packRow only appends, so a caller can pack many rows into one buffer;
 * unpackRows reads them back through Reader. Reader throws PackedRowsError on a short buffer, an
 * overlong varint, an unknown kind or bytes left over.
 */
#include "source/row_wire.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace lumbrel {
namespace {

constexpr unsigned kVarintBits = 7;
constexpr unsigned char kVarintMore = 0x80;
constexpr unsigned char kVarintPayload = 0x7F;
// A 64-bit value needs at most ten 7-bit groups (10 × 7 = 70 ≥ 64).
constexpr std::size_t kMostVarintBytes = 10;
// Any kind byte above Guid is rejected, so this depends on Guid staying the last enumerator of
// Value::Kind.
constexpr auto kLastKind = static_cast<unsigned char>(Value::Kind::Guid);

// Seven bits per byte, the lowest first, with the high bit set on every byte but the last: 300
// packs as 0xAC 0x02.
void putVarint(std::uint64_t v, std::string& out) {
  while (v >= kVarintMore) {
    out.push_back(static_cast<char>((v & kVarintPayload) | kVarintMore));
    v >>= kVarintBits;
  }
  out.push_back(static_cast<char>(v));
}

// Small negative numbers pack as small as positive ones.
std::uint64_t zigzag(std::int64_t v) {
  // 0, -1, 1 and -2 map to 0, 1, 2 and 3. v >> 63 is all ones for a negative v and zero otherwise.
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

enum class Payload { None, Whole, Real, Bytes };

// The default case sends Decimal, Text, Binary and Guid to Bytes, because all of them keep their
// value in `text`.
Payload payloadOf(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Null:
      return Payload::None;
    case Value::Kind::Boolean:
    case Value::Kind::Integer:
    case Value::Kind::Currency:
      return Payload::Whole;
    case Value::Kind::Single:
    case Value::Kind::Double:
    case Value::Kind::Date:
      return Payload::Real;
    default:
      return Payload::Bytes;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : p_(bytes) {}

  bool atEnd() const { return at_ == p_.size(); }

  unsigned char byte() {
    need(1);
    return static_cast<unsigned char>(p_[at_++]);
  }

  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < kMostVarintBytes; ++i) {
      const unsigned char b = byte();
      v |= static_cast<std::uint64_t>(b & kVarintPayload) << (kVarintBits * i);
      if ((b & kVarintMore) == 0) {
        return v;
      }
    }
    throw PackedRowsError("数字过长");
  }

  double real() {
    need(sizeof(std::uint64_t));
    std::uint64_t bits = 0;
    std::memcpy(&bits, p_.data() + at_, sizeof bits);
    at_ += sizeof bits;
    return std::bit_cast<double>(bits);
  }

  void bytes(std::string& out) {
    const std::uint64_t n = varint();
    need(n);
    out.assign(p_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
  }

 private:
  void need(std::uint64_t n) const {
    // Written as a subtraction from the bytes left, so that a huge n read from a varint cannot
    // overflow the comparison.
    if (n > p_.size() - at_) {
      throw PackedRowsError("数据不完整");
    }
  }

  std::string_view p_;
  std::size_t at_ = 0;
};

}  // namespace

// Appends to `out` without clearing it; the caller tracks the row count and column count that
// unpackRows needs.
void packRow(const Row& row, std::string& out) {
  for (const Value& v : row) {
    out.push_back(static_cast<char>(v.kind));
    switch (payloadOf(v.kind)) {
      case Payload::None:
        break;
      case Payload::Whole:
        putVarint(zigzag(v.whole), out);
        break;
      case Payload::Real: {
        const auto bits = std::bit_cast<std::uint64_t>(v.real);
        char raw[sizeof bits];
        std::memcpy(raw, &bits, sizeof bits);
        out.append(raw, sizeof bits);
        break;
      }
      case Payload::Bytes:
        putVarint(v.text.size(), out);
        out.append(v.text);
        break;
    }
  }
}

void unpackRows(std::string_view bytes, std::size_t count, std::size_t columns,
                std::vector<Row>& rows) {
  rows.resize(count);
  Reader in(bytes);
  for (Row& row : rows) {
    row.resize(columns);
    for (Value& v : row) {
      const unsigned char kind = in.byte();
      if (kind > kLastKind) {
        throw PackedRowsError("未知的值类型");
      }
      v.kind = static_cast<Value::Kind>(kind);
      // Reset every field, because reused rows would otherwise keep the payloads of an earlier
      // call in fields this kind does not set.
      v.whole = 0;
      v.real = 0;
      v.text.clear();
      switch (payloadOf(v.kind)) {
        case Payload::None:
          break;
        case Payload::Whole:
          v.whole = unzigzag(in.varint());
          break;
        case Payload::Real:
          v.real = in.real();
          break;
        case Payload::Bytes:
          in.bytes(v.text);
          break;
      }
    }
  }
  // The buffer must end exactly after `count` rows; trailing bytes mean the count or column number
  // does not match the packer.
  if (!in.atEnd()) {
    throw PackedRowsError("行后多出数据");
  }
}

}  // namespace lumbrel
