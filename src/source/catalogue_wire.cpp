#include "source/catalogue_wire.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lumbrel {
namespace {

// The packed form only goes from a reading process to its parent, which is the same binary:
// numbers are in this machine's byte order and the layout may change from one build to the next.
//
// A size (of a text, or of how many things follow) is one byte below kLongSize, as nearly all
// are, else kLongSize and eight bytes. The fixed-size fields of a thing go together as one
// block, so that unpacking checks the bytes left once per block rather than once per field.

constexpr std::uint8_t kLongSize = 0xFF;

constexpr std::size_t sizeBytes(std::size_t n) {
  return n < kLongSize ? 1 : 1 + sizeof(std::uint64_t);
}

template <typename T>
void store(char*& at, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

template <typename T>
T load(const char*& at) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

// A column: its name, a byte of flags, its numbers, then its default when it has one. The
// numbers go in the narrow block when they fit it, as nearly every column's do, and in the wide
// one otherwise.
namespace column_flag {
constexpr std::uint8_t kNullable = 1;
constexpr std::uint8_t kAutoIncrement = 2;
constexpr std::uint8_t kLongBinary = 4;
constexpr std::uint8_t kDefault = 8;
constexpr std::uint8_t kWide = 16;
constexpr std::uint8_t kAll = 31;
}  // namespace column_flag
// Flags; ordinal, data_type and max_length as uint16, increment as int16, precision and scale as
// uint8.
constexpr std::size_t kNarrowColumn = 1 + 3 * sizeof(std::uint16_t) + sizeof(std::int16_t) + 2;
// Flags; every number as the column holds it.
constexpr std::size_t kWideColumn =
    1 + sizeof(int) + sizeof(std::uint16_t) + 2 * sizeof(std::int64_t) + 2 * sizeof(int);

template <typename Narrow, typename T>
constexpr bool fits(T value) {
  return value >= std::numeric_limits<Narrow>::min() && value <= std::numeric_limits<Narrow>::max();
}

bool fitNarrow(int ordinal, std::int64_t max_length, std::int64_t increment, int precision,
               int scale) {
  return fits<std::uint16_t>(ordinal) && fits<std::uint16_t>(max_length) &&
         fits<std::int16_t>(increment) && fits<std::uint8_t>(precision) &&
         fits<std::uint8_t>(scale);
}

namespace index_flag {
constexpr std::uint8_t kUnique = 1;
constexpr std::uint8_t kPrimaryKey = 2;
constexpr std::uint8_t kForeignKey = 4;
constexpr std::uint8_t kAll = 7;
}  // namespace index_flag

// A row of a query: flags saying which of its texts follow, attribute, flag.
namespace query_row_flag {
constexpr std::uint8_t kName1 = 1;
constexpr std::uint8_t kName2 = 2;
constexpr std::uint8_t kExpression = 4;
constexpr std::uint8_t kAll = 7;
}  // namespace query_row_flag
constexpr std::size_t kQueryRow = 1 + sizeof(int) + sizeof(long);

constexpr std::size_t kRelationshipNumbers = 2 * sizeof(long);  // grbit, position

// The fewest bytes each thing takes packed, which bounds a count of them.
constexpr std::size_t kLeastText = 1;
constexpr std::size_t kLeastTable = 3;  // name size, column count, index count
constexpr std::size_t kLeastColumn = 1 + kNarrowColumn;
constexpr std::size_t kLeastIndex = 3;        // name size, flags, column count
constexpr std::size_t kLeastIndexColumn = 2;  // name size, descending
constexpr std::size_t kLeastUnreadIndex = 2;  // name size, whether behind a relationship
constexpr std::size_t kLeastRelationship = 1 + kRelationshipNumbers + 4;
constexpr std::size_t kLeastQuery = 1 + sizeof(long) + 1;  // name size, flags, row count
constexpr std::size_t kLeastForeignKey = 7 + 1;  // seven name sizes, whether pk_name follows
constexpr std::size_t kLeastView = 3;            // name size, definition size, column count

// Packing runs twice: once to count the bytes, once to write them into a block of that size, so
// that the catalogue of a large file is not copied again each time its packed form grows.
class Counter {
 public:
  static constexpr bool kWrites = false;

  void size(std::size_t n) { bytes_ += sizeBytes(n); }
  void byte(std::uint8_t) { ++bytes_; }
  void text(const std::string& s) { bytes_ += sizeBytes(s.size()) + s.size(); }
  void skip(std::size_t n) { bytes_ += n; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

class Writer {
 public:
  static constexpr bool kWrites = true;

  explicit Writer(std::size_t bytes) : out_(bytes, '\0'), at_(out_.data()) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for the next n bytes, which the caller fills.
  char* block(std::size_t n) {
    if (n > static_cast<std::size_t>(out_.data() + out_.size() - at_)) {
      throw PackedCatalogueError("counted short");  // the two passes disagree
    }
    char* const room = at_;
    at_ += n;
    return room;
  }
  void byte(std::uint8_t b) { *block(1) = static_cast<char>(b); }
  void size(std::size_t n) {
    if (n < kLongSize) {
      byte(static_cast<std::uint8_t>(n));
    } else {
      char* at = block(1 + sizeof(std::uint64_t));
      store<std::uint8_t>(at, kLongSize);
      store<std::uint64_t>(at, n);
    }
  }
  // Takes a string, not a view: its data is never null, so memcpy may be given an empty one.
  void text(const std::string& s) {
    if (s.size() < kLongSize) {
      char* const at = block(1 + s.size());  // size and bytes checked at once
      *at = static_cast<char>(s.size());
      std::memcpy(at + 1, s.data(), s.size());
    } else {
      size(s.size());
      std::memcpy(block(s.size()), s.data(), s.size());
    }
  }
  std::string take() {
    if (at_ != out_.data() + out_.size()) {
      throw PackedCatalogueError("counted long");
    }
    return std::move(out_);
  }

 private:
  std::string out_;
  char* at_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : at_(in.data()), end_(in.data() + in.size()) {}

  // The next n bytes, checked at once for a whole block. Blocks taken one after the other lie
  // one after the other.
  const char* block(std::size_t n) {
    if (n > left()) {
      throw PackedCatalogueError("cut short");
    }
    const char* const start = at_;
    at_ += n;
    return start;
  }
  std::size_t size() {
    const char* at = block(1);
    const auto first = load<std::uint8_t>(at);
    if (first < kLongSize) {
      return first;
    }
    at = block(sizeof(std::uint64_t));
    const auto n = load<std::uint64_t>(at);
    // Whatever the size is of, at least as many bytes follow.
    if (n < kLongSize || n > left()) {
      throw PackedCatalogueError("a size not as packed");
    }
    return static_cast<std::size_t>(n);
  }
  // How many things follow, each at least kLeast bytes long: a count that the bytes left cannot
  // hold is refused before anything is made for it.
  template <std::size_t kLeast>
  std::size_t count() {
    static_assert(kLeast > 0);
    const std::size_t n = size();
    if (n > left() / kLeast) {
      throw PackedCatalogueError("count beyond its end");
    }
    return n;
  }
  std::string_view view() {
    const std::size_t n = size();
    return {block(n), n};
  }
  // Returned as it is made, so that a member initialised with it is built once, in place.
  std::string text() { return std::string(view()); }
  std::optional<std::string> optionalText(bool present) {
    if (!present) {
      return std::nullopt;
    }
    return std::optional<std::string>(std::in_place, view());
  }
  // A byte of flags of which only those in `known` may be set, so that every bool made from
  // them is one the packing side wrote.
  static std::uint8_t flags(const char*& at, std::uint8_t known) {
    const auto f = load<std::uint8_t>(at);
    if ((f & ~known) != 0) {
      throw PackedCatalogueError("unknown flags");
    }
    return f;
  }
  std::uint8_t flags(std::uint8_t known) {
    const char* at = block(1);
    return flags(at, known);
  }
  bool atEnd() const { return at_ == end_; }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  const char* at_;
  const char* end_;
};

template <typename Sink>
void packColumn(const Column& c, Sink& w) {
  w.text(c.name);
  const bool narrow = fitNarrow(c.ordinal, c.max_length, c.increment, c.precision, c.scale);
  if constexpr (Sink::kWrites) {
    using namespace column_flag;
    char* at = w.block(narrow ? kNarrowColumn : kWideColumn);
    store<std::uint8_t>(at, (c.nullable ? kNullable : 0) | (c.auto_increment ? kAutoIncrement : 0) |
                                (c.long_binary ? kLongBinary : 0) |
                                (c.default_text ? kDefault : 0) | (narrow ? 0 : kWide));
    if (narrow) {
      store(at, static_cast<std::uint16_t>(c.ordinal));
      store(at, c.data_type);
      store(at, static_cast<std::uint16_t>(c.max_length));
      store(at, static_cast<std::int16_t>(c.increment));
      store(at, static_cast<std::uint8_t>(c.precision));
      store(at, static_cast<std::uint8_t>(c.scale));
    } else {
      store(at, c.ordinal);
      store(at, c.data_type);
      store(at, c.max_length);
      store(at, c.increment);
      store(at, c.precision);
      store(at, c.scale);
    }
  } else {
    w.skip(narrow ? kNarrowColumn : kWideColumn);
  }
  if (c.default_text) {
    w.text(*c.default_text);
  }
}

template <typename Sink>
void packTexts(const std::vector<std::string>& texts, Sink& w) {
  w.size(texts.size());
  for (const std::string& text : texts) {
    w.text(text);
  }
}

template <typename Sink>
void packTable(const Table& t, Sink& w) {
  w.text(t.name);
  w.size(t.columns.size());
  for (const Column& c : t.columns) {
    packColumn(c, w);
  }
  w.size(t.indexes.size());
  for (const Index& i : t.indexes) {
    using namespace index_flag;
    w.text(i.name);
    w.byte((i.unique ? kUnique : 0) | (i.primary_key ? kPrimaryKey : 0) |
           (i.foreign_key ? kForeignKey : 0));
    w.size(i.columns.size());
    for (const IndexColumn& k : i.columns) {
      w.text(k.name);
      w.byte(k.descending ? 1 : 0);
    }
  }
}

template <typename Sink>
void pack(const CataloguePart& part, Sink& w) {
  w.size(part.tables.size());
  for (const Table& t : part.tables) {
    packTable(t, w);
  }
  w.size(part.unread_indexes.size());
  for (const std::vector<UnreadIndex>& unread : part.unread_indexes) {
    w.size(unread.size());
    for (const UnreadIndex& u : unread) {
      w.text(u.name);
      w.byte(u.relationship ? 1 : 0);
    }
  }
  w.size(part.relationships.size());
  for (const RelationshipRow& rel : part.relationships) {
    w.text(rel.name);
    if constexpr (Sink::kWrites) {
      char* at = w.block(kRelationshipNumbers);
      store(at, rel.grbit);
      store(at, rel.position);
    } else {
      w.skip(kRelationshipNumbers);
    }
    for (const std::string* s :
         {&rel.table, &rel.column, &rel.referenced_table, &rel.referenced_column}) {
      w.text(*s);
    }
  }
  w.size(part.queries.size());
  for (const StoredQuery& query : part.queries) {
    w.text(query.name);
    if constexpr (Sink::kWrites) {
      char* at = w.block(sizeof query.flags);
      store(at, query.flags);
    } else {
      w.skip(sizeof query.flags);
    }
    w.size(query.rows.size());
    for (const QueryRow& row : query.rows) {
      if constexpr (Sink::kWrites) {
        using namespace query_row_flag;
        char* at = w.block(kQueryRow);
        store<std::uint8_t>(at, (row.name1 ? kName1 : 0) | (row.name2 ? kName2 : 0) |
                                    (row.expression ? kExpression : 0));
        store(at, row.attribute);
        store(at, row.flag);
      } else {
        w.skip(kQueryRow);
      }
      for (const std::optional<std::string>* s : {&row.name1, &row.name2, &row.expression}) {
        if (*s) {
          w.text(**s);
        }
      }
    }
  }
}

template <typename Sink>
void pack(const Catalogue& cat, Sink& w) {
  w.text(cat.file);
  w.byte(static_cast<std::uint8_t>(cat.format));
  w.size(cat.tables.size());
  for (const Table& t : cat.tables) {
    packTable(t, w);
  }
  w.size(cat.foreign_keys.size());
  for (const ForeignKeyRow& fk : cat.foreign_keys) {
    for (const std::string* s : {&fk.fk_table, &fk.fk_name, &fk.fk_column, &fk.pk_table,
                                 &fk.pk_column, &fk.update_rule, &fk.delete_rule}) {
      w.text(*s);
    }
    w.byte(fk.pk_name ? 1 : 0);
    if (fk.pk_name) {
      w.text(*fk.pk_name);
    }
  }
  w.size(cat.views.size());
  for (const View& v : cat.views) {
    w.text(v.name);
    w.text(v.definition);
    packTexts(v.columns, w);
  }
  packTexts(cat.warnings, w);
}

template <typename Packed>
std::string packWhole(const Packed& packed, std::string_view lead) {
  Counter counter;
  pack(packed, counter);
  Writer writer(lead.size() + counter.bytes());
  if (!lead.empty()) {
    std::memcpy(writer.block(lead.size()), lead.data(), lead.size());
  }
  pack(packed, writer);
  return writer.take();
}

// Unpacking makes each thing whole, its members initialised from the bytes in the order they
// were packed (the initialisers of a braced list run in their order), and builds it where it
// lives: a vector resized first would zero each element and then have it overwritten.

// Converts to the T that unpackOne makes. Given to emplace_back, the T returned by the conversion
// initialises the vector's element itself instead of being moved into it.
template <typename T, typename Unpack>
class Unpacked {
 public:
  Unpacked(Reader& r, Unpack& unpackOne) : r_(r), unpackOne_(unpackOne) {}
  operator T() const { return unpackOne_(r_); }

 private:
  Reader& r_;
  Unpack& unpackOne_;
};

// Things packed one after another, each at least kLeast bytes long.
template <typename T, std::size_t kLeast, typename Unpack>
std::vector<T> unpackMany(Reader& r, Unpack unpackOne) {
  const std::size_t n = r.template count<kLeast>();
  std::vector<T> things;
  things.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    things.emplace_back(Unpacked<T, Unpack>(r, unpackOne));
  }
  return things;
}

std::vector<std::string> unpackTexts(Reader& r) {
  return unpackMany<std::string, kLeastText>(r, [](Reader& in) { return in.text(); });
}

Column unpackColumn(Reader& r) {
  using namespace column_flag;
  const std::string_view name = r.view();
  const char* at = r.block(kNarrowColumn);
  const std::uint8_t flags = Reader::flags(at, kAll);
  int ordinal, precision, scale;
  std::uint16_t data_type;
  std::int64_t max_length, increment;
  if ((flags & kWide) == 0) {
    ordinal = load<std::uint16_t>(at);
    data_type = load<std::uint16_t>(at);
    max_length = load<std::uint16_t>(at);
    increment = load<std::int16_t>(at);
    precision = load<std::uint8_t>(at);
    scale = load<std::uint8_t>(at);
  } else {
    r.block(kWideColumn - kNarrowColumn);  // the rest of the wide block, which `at` runs on into
    ordinal = load<int>(at);
    data_type = load<std::uint16_t>(at);
    max_length = load<std::int64_t>(at);
    increment = load<std::int64_t>(at);
    precision = load<int>(at);
    scale = load<int>(at);
    // Packing would have put them in the narrow block: refused, so that what unpacks is always
    // what packing writes.
    if (fitNarrow(ordinal, max_length, increment, precision, scale)) {
      throw PackedCatalogueError("a column not as packed");
    }
  }
  return Column{.name = std::string(name),
                .ordinal = ordinal,
                .data_type = data_type,
                .max_length = max_length,
                .default_text = r.optionalText((flags & kDefault) != 0),
                .nullable = (flags & kNullable) != 0,
                .auto_increment = (flags & kAutoIncrement) != 0,
                .increment = increment,
                .long_binary = (flags & kLongBinary) != 0,
                .precision = precision,
                .scale = scale};
}

UnreadIndex unpackUnreadIndex(Reader& r) {
  return UnreadIndex{.name = r.text(), .relationship = r.flags(1) != 0};
}

std::vector<UnreadIndex> unpackUnreadIndexes(Reader& r) {
  return unpackMany<UnreadIndex, kLeastUnreadIndex>(r, unpackUnreadIndex);
}

IndexColumn unpackIndexColumn(Reader& r) {
  return IndexColumn{.name = r.text(), .descending = r.flags(1) != 0};
}

Index unpackIndex(Reader& r) {
  using namespace index_flag;
  const std::string_view name = r.view();
  const std::uint8_t flags = r.flags(kAll);
  return Index{.name = std::string(name),
               .unique = (flags & kUnique) != 0,
               .primary_key = (flags & kPrimaryKey) != 0,
               .foreign_key = (flags & kForeignKey) != 0,
               .columns = unpackMany<IndexColumn, kLeastIndexColumn>(r, unpackIndexColumn)};
}

Table unpackTable(Reader& r) {
  return Table{.name = r.text(),
               .columns = unpackMany<Column, kLeastColumn>(r, unpackColumn),
               .indexes = unpackMany<Index, kLeastIndex>(r, unpackIndex)};
}

RelationshipRow unpackRelationship(Reader& r) {
  const std::string_view name = r.view();
  const char* at = r.block(kRelationshipNumbers);
  const long grbit = load<long>(at);
  const long position = load<long>(at);
  return RelationshipRow{.name = std::string(name),
                         .grbit = grbit,
                         .position = position,
                         .table = r.text(),
                         .column = r.text(),
                         .referenced_table = r.text(),
                         .referenced_column = r.text()};
}

QueryRow unpackQueryRow(Reader& r) {
  using namespace query_row_flag;
  const char* at = r.block(kQueryRow);
  const std::uint8_t flags = Reader::flags(at, kAll);
  const int attribute = load<int>(at);
  const long flag = load<long>(at);
  return QueryRow{.attribute = attribute,
                  .name1 = r.optionalText((flags & kName1) != 0),
                  .name2 = r.optionalText((flags & kName2) != 0),
                  .expression = r.optionalText((flags & kExpression) != 0),
                  .flag = flag};
}

StoredQuery unpackQuery(Reader& r) {
  const std::string_view name = r.view();
  const char* at = r.block(sizeof(long));
  const long flags = load<long>(at);
  return StoredQuery{.name = std::string(name),
                     .flags = flags,
                     .rows = unpackMany<QueryRow, kQueryRow>(r, unpackQueryRow)};
}

ForeignKeyRow unpackForeignKey(Reader& r) {
  return ForeignKeyRow{.fk_table = r.text(),
                       .fk_name = r.text(),
                       .fk_column = r.text(),
                       .pk_table = r.text(),
                       .pk_column = r.text(),
                       .update_rule = r.text(),
                       .delete_rule = r.text(),
                       .pk_name = r.optionalText(r.flags(1) != 0)};
}

View unpackView(Reader& r) {
  return View{.name = r.text(), .definition = r.text(), .columns = unpackTexts(r)};
}

void expectEnd(const Reader& r) {
  if (!r.atEnd()) {
    throw PackedCatalogueError("bytes after its end");
  }
}

}  // namespace

std::string packCatalogue(const Catalogue& cat, std::string_view lead) {
  return packWhole(cat, lead);
}

std::string packCataloguePart(const CataloguePart& part, std::string_view lead) {
  return packWhole(part, lead);
}

CataloguePart unpackCataloguePart(std::string_view bytes) {
  Reader r(bytes);
  CataloguePart part{
      .tables = unpackMany<Table, kLeastTable>(r, unpackTable),
      .unread_indexes = unpackMany<std::vector<UnreadIndex>, kLeastText>(r, unpackUnreadIndexes),
      .relationships = unpackMany<RelationshipRow, kLeastRelationship>(r, unpackRelationship),
      .queries = unpackMany<StoredQuery, kLeastQuery>(r, unpackQuery)};
  expectEnd(r);
  return part;
}

Catalogue unpackCatalogue(std::string_view bytes) {
  Reader r(bytes);
  Catalogue cat;
  cat.file = r.text();
  const std::uint8_t format = r.flags(3);
  if (format > static_cast<std::uint8_t>(SourceFormat::Ace)) {
    throw PackedCatalogueError("unknown format");
  }
  cat.format = static_cast<SourceFormat>(format);
  cat.tables = unpackMany<Table, kLeastTable>(r, unpackTable);
  cat.foreign_keys = unpackMany<ForeignKeyRow, kLeastForeignKey>(r, unpackForeignKey);
  cat.views = unpackMany<View, kLeastView>(r, unpackView);
  cat.warnings = unpackTexts(r);
  expectEnd(r);
  return cat;
}

}  // namespace lumbrel
