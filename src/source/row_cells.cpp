#include "source/row_cells.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "source/little_endian.h"
#include "source/property_text.h"

namespace lumbrel::mdb {
namespace {

// A memo's value in its row starts with its length and where the rest lies.
constexpr std::size_t kMemoHeader = 12;
// The header's first four bytes: the memo's length in three, then flags; a memo whose text
// stands in its row has this flag.
constexpr std::uint32_t kMemoLength = 0x00FFFFFF;
constexpr std::uint32_t kMemoInRow = 0x80000000;

struct TextFreer {
  void operator()(char* text) const { g_free(text); }
};
}  // namespace

bool RowCell::readable(const MdbColumn& col) {
  switch (col.col_type) {
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
      return true;
    default:
      return false;
  }
}

RowCell::RowCell(MdbHandle* mdb, const MdbColumn* col) : mdb_(mdb), col_(col) {}

bool RowCell::read(std::optional<std::string>& value) const {
  value.reset();
  const auto start = static_cast<std::int64_t>(col_->cur_value_start);
  const auto length = static_cast<std::int64_t>(col_->cur_value_len);
  if (length == 0) {
    return true;  // null, or empty text
  }
  if (start < 0 || length < 0 || start + length > static_cast<std::int64_t>(mdb_->fmt->pg_size)) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(mdb_->pg_buf) + start;
  const auto size = static_cast<std::size_t>(length);
  switch (col_->col_type) {
    case MDB_TEXT: {
      const std::string_view stored(reinterpret_cast<const char*>(bytes), size);
      // Jet 4's text is read whole (libmdb's conversion would make "?" of each half of a
      // character outside the BMP, and end the text at a NUL).
      value = storedText(mdb_, stored);
      if (value->empty()) {
        value.reset();  // as a bound value of no characters
      }
      return true;
    }
    case MDB_MEMO: {
      // The value in the row is the memo's header (and, for a short memo, its text); libmdb
      // follows it to the pages that hold the text. Only a header within the page is given to it.
      if (size < kMemoHeader) {
        return false;
      }
      const std::unique_ptr<char, TextFreer> text(mdb_col_to_string(
          mdb_, mdb_->pg_buf, static_cast<int>(start), MDB_MEMO, static_cast<int>(size)));
      if (text == nullptr) {
        return false;
      }
      // As a bound value: cut at the bind size, and at a NUL.
      std::string out(text.get());
      if (out.size() >= mdb_->bind_size) {
        out.resize(mdb_->bind_size - 1);
      }
      // libmdb gives no text, without a word, for a memo whose page it cannot read.
      const std::uint32_t header = littleEndian(bytes, 4);
      if (out.empty() && (header & kMemoInRow) == 0 && (header & kMemoLength) != 0) {
        return false;
      }
      if (!out.empty()) {
        value = std::move(out);
      }
      return true;
    }
    case MDB_BYTE:
      if (size != 1) {
        return false;
      }
      value = std::to_string(static_cast<unsigned int>(bytes[0]));
      return true;
    case MDB_INT:
      if (size != 2) {
        return false;
      }
      value = std::to_string(static_cast<std::int16_t>(littleEndian(bytes, 2)));
      return true;
    case MDB_LONGINT:
      if (size != 4) {
        return false;
      }
      value = std::to_string(static_cast<std::int32_t>(littleEndian(bytes, 4)));
      return true;
    default:
      return false;
  }
}

bool RowCell::readWhole(long& value) const {
  value = 0;
  const auto start = static_cast<std::int64_t>(col_->cur_value_start);
  const auto length = static_cast<std::int64_t>(col_->cur_value_len);
  switch (col_->col_type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT: {
      if (length == 0) {
        return true;  // null
      }
      const std::int64_t width = col_->col_type == MDB_BYTE ? 1 : col_->col_type == MDB_INT ? 2 : 4;
      if (start < 0 || length != width ||
          start + length > static_cast<std::int64_t>(mdb_->fmt->pg_size)) {
        return false;
      }
      const auto* bytes = reinterpret_cast<const unsigned char*>(mdb_->pg_buf) + start;
      if (col_->col_type == MDB_BYTE) {
        value = bytes[0];
      } else if (col_->col_type == MDB_INT) {
        value = static_cast<std::int16_t>(littleEndian(bytes, 2));
      } else {
        value = static_cast<std::int32_t>(littleEndian(bytes, 4));
      }
      return true;
    }
    default: {
      std::optional<std::string> text;
      if (!read(text)) {
        return false;
      }
      value = text ? std::strtol(text->c_str(), nullptr, 10) : 0;
      return true;
    }
  }
}

}  // namespace lumbrel::mdb
