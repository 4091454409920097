#include "source/catalogue_wire.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace lumbrel {
namespace {

// Packing runs twice: once to count the bytes, once to write them into a block of that size, so
// that the catalogue of a large file is not copied again each time its packed form grows.
class Counter {
 public:
  template <typename T>
  void number(T) {
    bytes_ += sizeof(T);
  }
  void text(const std::string& s) { bytes_ += sizeof(std::uint64_t) + s.size(); }
  void optionalText(const std::optional<std::string>& s) {
    bytes_ += sizeof(bool) + (s ? sizeof(std::uint64_t) + s->size() : 0);
  }
  void count(std::uint64_t n) { number(n); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

class Writer {
 public:
  explicit Writer(std::size_t bytes) : out_(bytes, '\0') {}

  template <typename T>
  void number(T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    put(&value, sizeof value);
  }
  void count(std::uint64_t n) { number(n); }
  void bytes(std::string_view b) { put(b.data(), b.size()); }
  void text(const std::string& s) {
    count(s.size());
    put(s.data(), s.size());
  }
  void optionalText(const std::optional<std::string>& s) {
    number<bool>(s.has_value());
    if (s) {
      text(*s);
    }
  }
  std::string take() {
    out_.resize(at_);  // only short when the two passes disagree, which they cannot
    return std::move(out_);
  }

 private:
  void put(const void* bytes, std::size_t n) {
    if (n == 0) {
      return;  // an empty view may have no data at all, which memcpy must not be given
    }
    if (n > out_.size() - at_) {
      out_.resize(std::max(out_.size() * 2, at_ + n));
    }
    std::memcpy(out_.data() + at_, bytes, n);
    at_ += n;
  }

  std::string out_;
  std::size_t at_ = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  template <typename T>
  T number() {
    T value{};
    std::memcpy(&value, take(sizeof value).data(), sizeof value);
    return value;
  }
  std::string text() { return std::string(take(count())); }
  std::optional<std::string> optionalText() {
    if (!number<bool>()) {
      return std::nullopt;
    }
    return text();
  }
  // A count of things that follow; each takes at least a byte, which bounds it.
  std::size_t count() {
    const auto n = number<std::uint64_t>();
    if (n > in_.size()) {
      throw std::runtime_error("packed catalogue: count beyond its end");
    }
    return static_cast<std::size_t>(n);
  }
  bool atEnd() const { return in_.empty(); }

 private:
  std::string_view take(std::size_t n) {
    if (n > in_.size()) {
      throw std::runtime_error("packed catalogue: cut short");
    }
    const std::string_view part = in_.substr(0, n);
    in_.remove_prefix(n);
    return part;
  }

  std::string_view in_;
};

template <typename Sink>
void packTable(const Table& t, Sink& w) {
  w.text(t.name);
  w.count(t.columns.size());
  for (const Column& c : t.columns) {
    w.text(c.name);
    w.number(c.ordinal);
    w.number(c.data_type);
    w.number(c.max_length);
    w.optionalText(c.default_text);
    w.number(c.nullable);
    w.number(c.auto_increment);
    w.number(c.increment);
    w.number(c.long_binary);
    w.number(c.precision);
    w.number(c.scale);
  }
  w.count(t.indexes.size());
  for (const Index& i : t.indexes) {
    w.text(i.name);
    w.number(i.unique);
    w.number(i.primary_key);
    w.number(i.foreign_key);
    w.count(i.columns.size());
    for (const IndexColumn& k : i.columns) {
      w.text(k.name);
      w.number(k.descending);
    }
  }
}

void unpackTable(Reader& r, Table& t) {
  t.name = r.text();
  t.columns.resize(r.count());
  for (Column& c : t.columns) {
    c.name = r.text();
    c.ordinal = r.number<int>();
    c.data_type = r.number<std::uint16_t>();
    c.max_length = r.number<std::int64_t>();
    c.default_text = r.optionalText();
    c.nullable = r.number<bool>();
    c.auto_increment = r.number<bool>();
    c.increment = r.number<std::int64_t>();
    c.long_binary = r.number<bool>();
    c.precision = r.number<int>();
    c.scale = r.number<int>();
  }
  t.indexes.resize(r.count());
  for (Index& i : t.indexes) {
    i.name = r.text();
    i.unique = r.number<bool>();
    i.primary_key = r.number<bool>();
    i.foreign_key = r.number<bool>();
    i.columns.resize(r.count());
    for (IndexColumn& k : i.columns) {
      k.name = r.text();
      k.descending = r.number<bool>();
    }
  }
}

template <typename Sink>
void pack(const CataloguePart& part, Sink& w) {
  w.count(part.tables.size());
  for (const Table& t : part.tables) {
    packTable(t, w);
  }
  w.count(part.unread_indexes.size());
  for (const std::vector<UnreadIndex>& unread : part.unread_indexes) {
    w.count(unread.size());
    for (const UnreadIndex& u : unread) {
      w.text(u.name);
      w.number(u.relationship);
    }
  }
  w.count(part.relationships.size());
  for (const RelationshipRow& rel : part.relationships) {
    w.text(rel.name);
    w.number(rel.grbit);
    w.number(rel.position);
    for (const std::string* s :
         {&rel.table, &rel.column, &rel.referenced_table, &rel.referenced_column}) {
      w.text(*s);
    }
  }
  w.count(part.queries.size());
  for (const StoredQuery& query : part.queries) {
    w.text(query.name);
    w.number(query.flags);
    w.count(query.rows.size());
    for (const QueryRow& row : query.rows) {
      w.number(row.attribute);
      w.optionalText(row.name1);
      w.optionalText(row.name2);
      w.optionalText(row.expression);
      w.number(row.flag);
    }
  }
}

template <typename Sink>
void pack(const Catalogue& cat, Sink& w) {
  w.text(cat.file);
  w.number(cat.format);
  w.count(cat.tables.size());
  for (const Table& t : cat.tables) {
    packTable(t, w);
  }
  w.count(cat.foreign_keys.size());
  for (const ForeignKeyRow& fk : cat.foreign_keys) {
    for (const std::string* s : {&fk.fk_table, &fk.fk_name, &fk.fk_column, &fk.pk_table,
                                 &fk.pk_column, &fk.update_rule, &fk.delete_rule}) {
      w.text(*s);
    }
    w.optionalText(fk.pk_name);
  }
  w.count(cat.views.size());
  for (const View& v : cat.views) {
    w.text(v.name);
    w.text(v.definition);
    w.count(v.columns.size());
    for (const std::string& c : v.columns) {
      w.text(c);
    }
  }
  w.count(cat.warnings.size());
  for (const std::string& warning : cat.warnings) {
    w.text(warning);
  }
}

template <typename Packed>
std::string packWhole(const Packed& packed, std::string_view lead) {
  Counter counter;
  pack(packed, counter);
  Writer writer(lead.size() + counter.bytes());
  writer.bytes(lead);
  pack(packed, writer);
  return writer.take();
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
  CataloguePart part;
  part.tables.resize(r.count());
  for (Table& t : part.tables) {
    unpackTable(r, t);
  }
  part.unread_indexes.resize(r.count());
  for (std::vector<UnreadIndex>& unread : part.unread_indexes) {
    unread.resize(r.count());
    for (UnreadIndex& u : unread) {
      u.name = r.text();
      u.relationship = r.number<bool>();
    }
  }
  part.relationships.resize(r.count());
  for (RelationshipRow& rel : part.relationships) {
    rel.name = r.text();
    rel.grbit = r.number<long>();
    rel.position = r.number<long>();
    for (std::string* s :
         {&rel.table, &rel.column, &rel.referenced_table, &rel.referenced_column}) {
      *s = r.text();
    }
  }
  part.queries.resize(r.count());
  for (StoredQuery& query : part.queries) {
    query.name = r.text();
    query.flags = r.number<long>();
    query.rows.resize(r.count());
    for (QueryRow& row : query.rows) {
      row.attribute = r.number<int>();
      row.name1 = r.optionalText();
      row.name2 = r.optionalText();
      row.expression = r.optionalText();
      row.flag = r.number<long>();
    }
  }
  if (!r.atEnd()) {
    throw std::runtime_error("packed catalogue: bytes after its end");
  }
  return part;
}

Catalogue unpackCatalogue(std::string_view bytes) {
  Reader r(bytes);
  Catalogue cat;
  cat.file = r.text();
  cat.format = r.number<SourceFormat>();
  cat.tables.resize(r.count());
  for (Table& t : cat.tables) {
    unpackTable(r, t);
  }
  cat.foreign_keys.resize(r.count());
  for (ForeignKeyRow& fk : cat.foreign_keys) {
    for (std::string* s : {&fk.fk_table, &fk.fk_name, &fk.fk_column, &fk.pk_table, &fk.pk_column,
                           &fk.update_rule, &fk.delete_rule}) {
      *s = r.text();
    }
    fk.pk_name = r.optionalText();
  }
  cat.views.resize(r.count());
  for (View& v : cat.views) {
    v.name = r.text();
    v.definition = r.text();
    v.columns.resize(r.count());
    for (std::string& c : v.columns) {
      c = r.text();
    }
  }
  cat.warnings.resize(r.count());
  for (std::string& warning : cat.warnings) {
    warning = r.text();
  }
  if (!r.atEnd()) {
    throw std::runtime_error("packed catalogue: bytes after its end");
  }
  return cat;
}

}  // namespace lumbrel
