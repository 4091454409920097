#include "source/catalogue_json.h"

#include <string>
#include <utility>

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

}  // namespace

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
  const char* format = "";
  for (const FormatName& f : kFormatNames) {
    if (f.format == cat.format) {
      format = f.name;
    }
  }
  return {{"file", cat.file},
          {"format", format},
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
