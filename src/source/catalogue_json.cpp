#include "source/catalogue_json.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbrel {
namespace {

using nlohmann::ordered_json;

struct FormatName {
  SourceFormat format;
  const char* name;
};
constexpr FormatName kFormatNames[] = {
    {SourceFormat::Jet3, "Jet3"}, {SourceFormat::Jet4, "Jet4"}, {SourceFormat::Ace, "ACE"}};

ordered_json optionalText(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

std::optional<std::string> optionalText(const ordered_json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  return value.get<std::string>();
}

// Objects are filled key by key: an initializer list would copy every member once more, which on
// a thousand tables is most of the cost of printing the catalogue.
ordered_json columnToJson(const Column& c) {
  ordered_json j = ordered_json::object();
  j.emplace("name", c.name);
  j.emplace("ordinal", c.ordinal);
  j.emplace("data_type", c.data_type);
  j.emplace("max_length", c.max_length);
  j.emplace("default", optionalText(c.default_text));
  j.emplace("nullable", c.nullable);
  j.emplace("auto_increment", c.auto_increment);
  j.emplace("increment", c.increment);
  j.emplace("long_binary", c.long_binary);
  j.emplace("precision", c.precision);
  j.emplace("scale", c.scale);
  return j;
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

ordered_json indexToJson(const Index& index) {
  ordered_json keys = ordered_json::array();
  for (const IndexColumn& k : index.columns) {
    ordered_json key = ordered_json::object();
    key.emplace("name", k.name);
    key.emplace("descending", k.descending);
    keys.push_back(std::move(key));
  }
  ordered_json j = ordered_json::object();
  j.emplace("name", index.name);
  j.emplace("unique", index.unique);
  j.emplace("primary_key", index.primary_key);
  j.emplace("foreign_key", index.foreign_key);
  j.emplace("columns", std::move(keys));
  return j;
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
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The name of the next member of the open object.
  void key(std::string_view name) {
    element();
    string(name);
    out_ += ": ";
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
    out_ += std::to_string(n);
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
      out_ += counts_.back()++ == 0 ? "\n" : ",\n";
      out_.append(2 * counts_.size(), ' ');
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
      out_ += '\n';
      out_.append(2 * counts_.size(), ' ');
    }
    out_ += bracket;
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
      out_ += text;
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

}  // namespace

std::string catalogueJsonText(const Catalogue& cat) {
  JsonText j;
  j.beginObject();
  j.key("file");
  j.value(cat.file);
  j.key("format");
  j.value(std::string_view(formatName(cat.format)));
  j.key("tables");
  j.beginArray();
  for (const Table& table : cat.tables) {
    j.beginObject();
    j.key("name");
    j.value(table.name);
    j.key("columns");
    j.beginArray();
    for (const Column& c : table.columns) {
      j.beginObject();
      j.key("name");
      j.value(c.name);
      j.key("ordinal");
      j.value(std::int64_t{c.ordinal});
      j.key("data_type");
      j.value(std::int64_t{c.data_type});
      j.key("max_length");
      j.value(std::int64_t{c.max_length});
      j.key("default");
      j.value(c.default_text);
      j.key("nullable");
      j.value(c.nullable);
      j.key("auto_increment");
      j.value(c.auto_increment);
      j.key("increment");
      j.value(std::int64_t{c.increment});
      j.key("long_binary");
      j.value(c.long_binary);
      j.key("precision");
      j.value(std::int64_t{c.precision});
      j.key("scale");
      j.value(std::int64_t{c.scale});
      j.endObject();
    }
    j.endArray();
    j.key("indexes");
    j.beginArray();
    for (const Index& index : table.indexes) {
      j.beginObject();
      j.key("name");
      j.value(index.name);
      j.key("unique");
      j.value(index.unique);
      j.key("primary_key");
      j.value(index.primary_key);
      j.key("foreign_key");
      j.value(index.foreign_key);
      j.key("columns");
      j.beginArray();
      for (const IndexColumn& k : index.columns) {
        j.beginObject();
        j.key("name");
        j.value(k.name);
        j.key("descending");
        j.value(k.descending);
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
      j.key(name);
      j.value(*text);
    }
    j.key("pk_name");
    j.value(fk.pk_name);
    j.endObject();
  }
  j.endArray();
  j.key("views");
  j.beginArray();
  for (const View& view : cat.views) {
    j.beginObject();
    j.key("name");
    j.value(view.name);
    j.key("definition");
    j.value(view.definition);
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
  ordered_json tables = ordered_json::array();
  for (const Table& table : cat.tables) {
    ordered_json columns = ordered_json::array();
    for (const Column& c : table.columns) {
      columns.push_back(columnToJson(c));
    }
    ordered_json indexes = ordered_json::array();
    for (const Index& index : table.indexes) {
      indexes.push_back(indexToJson(index));
    }
    ordered_json t = ordered_json::object();
    t.emplace("name", table.name);
    t.emplace("columns", std::move(columns));
    t.emplace("indexes", std::move(indexes));
    tables.push_back(std::move(t));
  }
  ordered_json fks = ordered_json::array();
  for (const ForeignKeyRow& fk : cat.foreign_keys) {
    fks.push_back({{"fk_table", fk.fk_table},
                   {"fk_name", fk.fk_name},
                   {"fk_column", fk.fk_column},
                   {"pk_table", fk.pk_table},
                   {"pk_column", fk.pk_column},
                   {"update_rule", fk.update_rule},
                   {"delete_rule", fk.delete_rule},
                   {"pk_name", optionalText(fk.pk_name)}});
  }
  ordered_json views = ordered_json::array();
  for (const View& view : cat.views) {
    views.push_back(
        {{"name", view.name}, {"definition", view.definition}, {"columns", view.columns}});
  }
  return {{"file", cat.file},
          {"format", formatName(cat.format)},
          {"tables", std::move(tables)},
          {"foreign_keys", std::move(fks)},
          {"views", std::move(views)}};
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
