#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "source/error.h"
#include "source/source_connection.h"

namespace lumbrel::cli {
namespace {

using nlohmann::ordered_json;

const char* formatName(SourceFormat format) {
  switch (format) {
    case SourceFormat::Jet3:
      return "Jet3";
    case SourceFormat::Jet4:
      return "Jet4";
    case SourceFormat::Ace:
      return "ACE";
  }
  return "";
}

ordered_json optionalText(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json toJson(const Catalogue& cat) {
  ordered_json tables = ordered_json::array();
  for (const Table& table : cat.tables) {
    ordered_json columns = ordered_json::array();
    for (const Column& c : table.columns) {
      columns.push_back({{"name", c.name},
                         {"ordinal", c.ordinal},
                         {"data_type", c.data_type},
                         {"max_length", c.max_length},
                         {"default", optionalText(c.default_text)},
                         {"nullable", c.nullable},
                         {"auto_increment", c.auto_increment},
                         {"increment", c.increment},
                         {"long_binary", c.long_binary},
                         {"precision", c.precision},
                         {"scale", c.scale}});
    }
    ordered_json indexes = ordered_json::array();
    for (const Index& index : table.indexes) {
      ordered_json keys = ordered_json::array();
      for (const IndexColumn& k : index.columns) {
        keys.push_back({{"name", k.name}, {"descending", k.descending}});
      }
      indexes.push_back({{"name", index.name},
                         {"unique", index.unique},
                         {"primary_key", index.primary_key},
                         {"foreign_key", index.foreign_key},
                         {"columns", keys}});
    }
    tables.push_back({{"name", table.name}, {"columns", columns}, {"indexes", indexes}});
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
          {"tables", tables},
          {"foreign_keys", fks},
          {"views", views}};
}

}  // namespace

void addInspectCommand(CLI::App& app, int& result) {
  auto* cmd =
      app.add_subcommand("inspect", "显示 Access 数据库的目录(表、列、索引、外键、视图),JSON 格式");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "Access 数据库文件(.mdb)")->required();
  cmd->callback([&result, file] {
    try {
      SourceConnection source = openDB(*file);
      for (const std::string& warning : source.catalogue.warnings) {
        std::cerr << "lumbrel-cli: 警告: " << warning << '\n';
      }
      // Invalid UTF-8 in a name is replaced rather than ending the listing.
      std::cout
          << toJson(source.catalogue).dump(2, ' ', false, ordered_json::error_handler_t::replace)
          << '\n';
      closeDB(source);
      result = kExitOk;
    } catch (const LumbrelError& e) {
      std::cerr << "lumbrel-cli: " << e.what() << '\n';
      result = kExitFailed;
    }
  });
}

}  // namespace lumbrel::cli
