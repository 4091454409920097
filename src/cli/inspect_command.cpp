#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/terminal_view.h"
#include "common/error.h"
#include "source/catalogue_json.h"
#include "source/source_connection.h"

namespace lumbrel::cli {

void addInspectCommand(CLI::App& app, int& result) {
  auto* cmd =
      app.add_subcommand("inspect", "显示 Access 数据库的目录(表、列、索引、外键、视图),JSON 格式");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "Access 数据库文件(.mdb 或 .accdb)")->required();
  cmd->callback([&result, file] {
    try {
      SourceConnection source = openDB(*file);
      for (const std::string& warning : source.catalogue.warnings) {
        std::cerr << "lumbrel-cli: 警告: " << terminalText(warning) << '\n';
      }
      // Invalid UTF-8 in a name is replaced rather than ending the listing.
      std::cout << catalogueJsonText(source.catalogue) << '\n';
      closeDB(source);
      result = kExitOk;
    } catch (const LumbrelError& e) {
      std::cerr << "lumbrel-cli: " << lumbrel::cli::terminalText(e.what()) << '\n';
      result = kExitFailed;
    }
  });
}

}  // namespace lumbrel::cli
