#include "source/catalogue_wire.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace lumbrel {
namespace {

class Writer {
 public:
  template <typename T>
  void number(T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(const std::string& s) {
    number<std::uint64_t>(s.size());
    out_ += s;
  }
  void optionalText(const std::optional<std::string>& s) {
    number<bool>(s.has_value());
    if (s) {
      text(*s);
    }
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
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

}  // namespace

std::string packCatalogue(const Catalogue& cat) {
  Writer w;
  w.text(cat.file);
  w.number(cat.format);
  w.number<std::uint64_t>(cat.tables.size());
  for (const Table& t : cat.tables) {
    w.text(t.name);
    w.number<std::uint64_t>(t.columns.size());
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
    w.number<std::uint64_t>(t.indexes.size());
    for (const Index& i : t.indexes) {
      w.text(i.name);
      w.number(i.unique);
      w.number(i.primary_key);
      w.number(i.foreign_key);
      w.number<std::uint64_t>(i.columns.size());
      for (const IndexColumn& k : i.columns) {
        w.text(k.name);
        w.number(k.descending);
      }
    }
  }
  w.number<std::uint64_t>(cat.foreign_keys.size());
  for (const ForeignKeyRow& fk : cat.foreign_keys) {
    for (const std::string* s : {&fk.fk_table, &fk.fk_name, &fk.fk_column, &fk.pk_table,
                                 &fk.pk_column, &fk.update_rule, &fk.delete_rule}) {
      w.text(*s);
    }
    w.optionalText(fk.pk_name);
  }
  w.number<std::uint64_t>(cat.views.size());
  for (const View& v : cat.views) {
    w.text(v.name);
    w.text(v.definition);
    w.number<std::uint64_t>(v.columns.size());
    for (const std::string& c : v.columns) {
      w.text(c);
    }
  }
  w.number<std::uint64_t>(cat.warnings.size());
  for (const std::string& warning : cat.warnings) {
    w.text(warning);
  }
  return w.take();
}

Catalogue unpackCatalogue(std::string_view bytes) {
  Reader r(bytes);
  Catalogue cat;
  cat.file = r.text();
  cat.format = r.number<SourceFormat>();
  cat.tables.resize(r.count());
  for (Table& t : cat.tables) {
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
