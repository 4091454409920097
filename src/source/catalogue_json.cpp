#include "source/catalogue_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/catalogue_size.h"

namespace lumbrel {
namespace {

using nlohmann::ordered_json;

struct FormatName {
  SourceFormat format;
  const char* name;
};
constexpr FormatName kFormatNames[] = {
    {SourceFormat::Jet3, "Jet3"}, {SourceFormat::Jet4, "Jet4"}, {SourceFormat::Ace, "ACE"}};

std::optional<std::string> optionalText(const ordered_json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  return value.get<std::string>();
}

Column columnFromJson(const ordered_json& j) {
  Column c;
  c.name = j.at("name").get<std::string>();
  c.ordinal = j.at("ordinal").get<int>();
  c.data_type = j.at("data_type").get<std::uint16_t>();
  c.max_length = j.at("max_length").get<std::int64_t>();
  c.default_text = optionalText(j.at("default"));
  c.nullable = j.at("nullable").get<bool>();
  c.auto_increment = j.at("auto_increment").get<bool>();
  c.increment = j.at("increment").get<std::int64_t>();
  c.long_binary = j.at("long_binary").get<bool>();
  c.precision = j.at("precision").get<int>();
  c.scale = j.at("scale").get<int>();
  return c;
}

Index indexFromJson(const ordered_json& j) {
  Index index;
  index.name = j.at("name").get<std::string>();
  index.unique = j.at("unique").get<bool>();
  index.primary_key = j.at("primary_key").get<bool>();
  index.foreign_key = j.at("foreign_key").get<bool>();
  for (const ordered_json& k : j.at("columns")) {
    index.columns.push_back({k.at("name").get<std::string>(), k.at("descending").get<bool>()});
  }
  return index;
}

const char* formatName(SourceFormat format) {
  for (const FormatName& f : kFormatNames) {
    if (f.format == format) {
      return f.name;
    }
  }
  return "";
}

// Writes JSON as ordered_json::dump(2, ' ', false, replace) lays it out: members and elements on
// lines of their own, indented by two spaces a level; "{}" and "[]" when empty.
class JsonText {
 public:
  explicit JsonText(std::size_t room) { out_.reserve(room); }

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The name of the next member of the open object: one of the listing's own, plain ASCII.
  void key(std::string_view name) {
    element();
    out_ += '"';
    out_ += name;
    out_.append("\": ", 3);
    pending_key_ = true;
  }
  void value(std::string_view text) {
    element();
    string(text);
  }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(const std::optional<std::string>& text) {
    if (text) {
      value(*text);
    } else {
      element();
      out_ += "null";
    }
  }
  void value(bool b) {
    element();
    out_ += b ? "true" : "false";
  }
  void value(std::int64_t n) {
    element();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, static_cast<std::size_t>(end - digits));
  }
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  std::string take() { return std::move(out_); }

 private:
  // Starts a value: after a key it follows on the same line, else on a line of its own.
  void element() {
    if (pending_key_) {
      pending_key_ = false;
      return;
    }
    if (!counts_.empty()) {
      if (counts_.back()++ != 0) {
        out_ += ',';
      }
      lineBreak();
    }
  }
  void open(char bracket) {
    element();
    out_ += bracket;
    counts_.push_back(0);
  }
  void close(char bracket) {
    const bool empty = counts_.back() == 0;
    counts_.pop_back();
    if (!empty) {
      lineBreak();
    }
    out_ += bracket;
  }
  // A line break and the indentation of the open containers.
  void lineBreak() {
    static const std::string kIndent = "\n" + std::string(64, ' ');
    const std::size_t n = 1 + 2 * counts_.size();
    if (n <= kIndent.size()) {
      out_.append(kIndent, 0, n);
    } else {
      out_ += '\n';
      out_.append(n - 1, ' ');
    }
  }
  // Printable ASCII without quote or backslash is written as it is; anything else the way the
  // JSON library writes it (escapes, UTF-8 checks and the replacement of invalid bytes), so that
  // both texts stay the same byte for byte.
  void string(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      out_ += '"';
      out_.append(text.data(), text.size());
      out_ += '"';
    } else {
      out_ += ordered_json(std::string(text))
                  .dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    }
  }

  std::string out_;
  std::vector<std::size_t> counts_;  // elements written so far in each open container
  bool pending_key_ = false;
};

// Room for the whole listing, on the generous side: a text that grows by doubling touches twice
// its size in fresh memory and copies itself a dozen times, while room reserved and never written
// costs nothing. A column takes about 330 bytes, laid out.
std::size_t listingRoom(const Catalogue& cat) {
  const CatalogueSize n = catalogueSize(cat);
  return 1024 + 256 * n.tables + 480 * n.columns + 256 * n.indexes + 96 * n.index_columns +
         512 * n.foreign_keys + 256 * n.views + 96 * n.view_columns +
         2 * (n.table_name_bytes + n.column_name_bytes + n.index_bytes + n.foreign_key_bytes +
              n.view_bytes + n.other_bytes);
}

}  // namespace

std::string catalogueJsonText(const Catalogue& cat) {
  JsonText j(listingRoom(cat));
  j.beginObject();
  j.member("file", cat.file);
  j.member("format", std::string_view(formatName(cat.format)));
  j.key("tables");
  j.beginArray();
  for (const Table& table : cat.tables) {
    j.beginObject();
    j.member("name", table.name);
    j.key("columns");
    j.beginArray();
    for (const Column& c : table.columns) {
      j.beginObject();
      j.member("name", c.name);
      j.member("ordinal", std::int64_t{c.ordinal});
      j.member("data_type", std::int64_t{c.data_type});
      j.member("max_length", std::int64_t{c.max_length});
      j.member("default", c.default_text);
      j.member("nullable", c.nullable);
      j.member("auto_increment", c.auto_increment);
      j.member("increment", std::int64_t{c.increment});
      j.member("long_binary", c.long_binary);
      j.member("precision", std::int64_t{c.precision});
      j.member("scale", std::int64_t{c.scale});
      j.endObject();
    }
    j.endArray();
    j.key("indexes");
    j.beginArray();
    for (const Index& index : table.indexes) {
      j.beginObject();
      j.member("name", index.name);
      j.member("unique", index.unique);
      j.member("primary_key", index.primary_key);
      j.member("foreign_key", index.foreign_key);
      j.key("columns");
      j.beginArray();
      for (const IndexColumn& k : index.columns) {
        j.beginObject();
        j.member("name", k.name);
        j.member("descending", k.descending);
        j.endObject();
      }
      j.endArray();
      j.endObject();
    }
    j.endArray();
    j.endObject();
  }
  j.endArray();
  j.key("foreign_keys");
  j.beginArray();
  for (const ForeignKeyRow& fk : cat.foreign_keys) {
    j.beginObject();
    for (const auto& [name, text] :
         {std::pair{"fk_table", &fk.fk_table}, std::pair{"fk_name", &fk.fk_name},
          std::pair{"fk_column", &fk.fk_column}, std::pair{"pk_table", &fk.pk_table},
          std::pair{"pk_column", &fk.pk_column}, std::pair{"update_rule", &fk.update_rule},
          std::pair{"delete_rule", &fk.delete_rule}}) {
      j.member(name, *text);
    }
    j.member("pk_name", fk.pk_name);
    j.endObject();
  }
  j.endArray();
  j.key("views");
  j.beginArray();
  for (const View& view : cat.views) {
    j.beginObject();
    j.member("name", view.name);
    j.member("definition", view.definition);
    j.key("columns");
    j.beginArray();
    for (const std::string& c : view.columns) {
      j.value(c);
    }
    j.endArray();
    j.endObject();
  }
  j.endArray();
  j.endObject();
  return j.take();
}

ordered_json catalogueToJson(const Catalogue& cat) {
  // One description of the listing: the tree is read back from the text.
  return ordered_json::parse(catalogueJsonText(cat));
}

Catalogue catalogueFromJson(const ordered_json& doc) {
  Catalogue cat;
  cat.file = doc.at("file").get<std::string>();
  const std::string format = doc.at("format").get<std::string>();
  for (const FormatName& f : kFormatNames) {
    if (format == f.name) {
      cat.format = f.format;
    }
  }
  for (const ordered_json& t : doc.at("tables")) {
    Table table;
    table.name = t.at("name").get<std::string>();
    for (const ordered_json& c : t.at("columns")) {
      table.columns.push_back(columnFromJson(c));
    }
    for (const ordered_json& i : t.at("indexes")) {
      table.indexes.push_back(indexFromJson(i));
    }
    cat.tables.push_back(std::move(table));
  }
  for (const ordered_json& fk : doc.at("foreign_keys")) {
    cat.foreign_keys.push_back(
        {fk.at("fk_table").get<std::string>(), fk.at("fk_name").get<std::string>(),
         fk.at("fk_column").get<std::string>(), fk.at("pk_table").get<std::string>(),
         fk.at("pk_column").get<std::string>(), fk.at("update_rule").get<std::string>(),
         fk.at("delete_rule").get<std::string>(), optionalText(fk.at("pk_name"))});
  }
  for (const ordered_json& v : doc.at("views")) {
    cat.views.push_back({v.at("name").get<std::string>(), v.at("definition").get<std::string>(),
                         v.at("columns").get<std::vector<std::string>>()});
  }
  return cat;
}

}  // namespace lumbrel
