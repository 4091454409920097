#include "cli/run_options.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "common/text.h"
#include "dialogs/char_checks.h"
#include "script/run_control.h"

namespace lumbrel::cli {

void addRunOptions(CLI::App& cmd, RunOptions& o) {
  cmd.add_option("FILE", o.file, "the Access (.mdb, or .accdb when Lumbrel copies the rows) file")
      ->required()
      ->type_name("");
  auto* output = cmd.add_option("-o,--output", o.output,
                                "save the result to OUT (GB2312 unless --encoding utf-8) "
                                "instead of writing it to stdout as UTF-8")
                     ->type_name("OUT");
  cmd.add_option("--encoding", o.encoding, "character set of the saved file: gb2312 or utf-8")
      ->type_name("SET")
      ->check(CLI::IsMember({"gb2312", "utf-8"}, CLI::ignore_case))
      ->needs(output);
  cmd.add_option("--database", o.database,
                 "name of the SQL Server database to create (default: the file name up to its "
                 "first dot)")
      ->type_name("NAME");
  cmd.add_option("--login", o.login, "login to create (default: the database name + _login)")
      ->type_name("NAME");
  cmd.add_option("--password-file", o.passwordFile,
                 std::string("file whose first line is the new login's password (default: the "
                             "environment variable ") +
                     kLoginPasswordVariable + ")")
      ->type_name("FILE");
  cmd.add_option("--server-path", o.serverPath,
                 "the .mdb file's path as the SQL Server sees it, for the data copy (default: "
                 "FILE)")
      ->type_name("PATH");
  cmd.add_option("--data-copy", o.dataCopy,
                 "who copies the rows: server (INSERT ... SELECT FROM OPENDATASOURCE: the SQL "
                 "Server opens the .mdb file through Jet) or inline (Lumbrel reads the rows and "
                 "writes them as INSERT statements; no Jet needed on the server)")
      ->type_name("HOW")
      ->check(CLI::IsMember({"server", "inline"}, CLI::ignore_case));
  cmd.add_flag("--no-keys", o.noKeys, "no indexes, primary keys or foreign keys");
  cmd.add_flag("--no-data", o.noData, "do not copy the data");
  cmd.add_flag("--no-views", o.noViews, "do not turn the stored queries into views");
  cmd.add_option("--queries", o.queries,
                 "as-written: each select query without parameters becomes a view written as "
                 "the query reads, no other query is carried; translate (default): every stored "
                 "query becomes a view, function or procedure in T-SQL")
      ->type_name("MODE")
      ->check(CLI::IsMember({"as-written", "translate"}));
  cmd.add_flag("--no-unicode", o.noUnicode, "text columns as char/varchar/text, not Unicode");
  cmd.add_flag("-y,--yes", o.yes, "answer OK to the confirmations (an Access file without tables)");
}

std::string readSecretFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw LumbrelError("无法读取密码文件 " + path + "：请检查文件是否存在、是否可读");
  }
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

std::string absolutePath(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path whole = std::filesystem::absolute(path, failed);
  return failed ? path : whole.string();
}

RunRequest requestFrom(const RunOptions& o, ExecMode mode) {
  // Saving the result over the Access file (by its name, a link or another path to it) would
  // destroy the database the run reads.
  std::error_code unknown;
  if (!o.output.empty() && std::filesystem::equivalent(o.file, o.output, unknown)) {
    throw LumbrelError("输出文件 " + o.output + " 就是要读取的 Access 文件 " + o.file +
                       ",保存结果会毁掉它：请用 -o 指定另一个文件");
  }
  RunRequest req;
  req.mode = mode;
  req.Check2.ticked = !o.noKeys;
  req.Check3.ticked = !o.noData;
  req.Check4.ticked = !o.noViews;
  req.Check5.ticked = !o.noUnicode;
  req.queries = o.queries == "as-written" ? QueryMode::AsWritten : QueryMode::Translate;
  req.sourcePath = o.file;
  if (!o.dataCopy.empty()) {
    req.dataCopy = lowerAscii(o.dataCopy) == "inline" ? DataCopy::Rows : DataCopy::Server;
  }
  // The server resolves a relative path against its own folder: it is given the whole path.
  req.serverPath = o.serverPath.empty() && !o.file.empty() ? absolutePath(o.file) : o.serverPath;
  req.databaseName = o.database.empty() ? defaultDatabaseName(o.file) : o.database;
  // The login is named after the database as the run will name it, its blanks and quotes gone:
  // "my db" makes the database mydb and the login mydb_login.
  std::string cleaned = req.databaseName;
  req.loginName = o.login.empty() ? defaultLoginName(questStr(cleaned)) : o.login;
  if (!o.passwordFile.empty()) {
    req.loginPassword = readSecretFile(o.passwordFile);
  } else if (const char* env = std::getenv(kLoginPasswordVariable)) {
    req.loginPassword = env;
  }

  if (req.databaseName.empty()) {
    throw LumbrelError("无法从文件名 " + o.file + " 得出数据库名：请用 --database NAME 指定");
  }
  if (req.loginPassword.empty()) {
    throw LumbrelError(std::string("要创建导入的ＳＱＬ数据库名称密码必须填写：请在环境变量 ") +
                       kLoginPasswordVariable + " 或用 --password-file FILE 给出新建登陆的密码");
  }
  if (req.loginName.empty()) {
    throw LumbrelError("要创建导入的ＳＱＬ数据库名称密码必须填写：--login 不能为空");
  }
  // The details dialog's checks, whatever the source of the values: run control's cleaning would
  // otherwise change them without a word (p'w would become pw, blanks an empty password).
  std::string problems;
  if (!CheckChar(req.loginName)) {
    problems += std::string(kLoginNameCharsMessage) + "：" + visibleText(req.loginName);
  }
  if (!CheckChar(req.loginPassword)) {
    problems += std::string(problems.empty() ? "" : "\n") + kLoginPasswordCharsMessage +
                "：密码不能含空格、制表符、NUL 或 = \\ ( ) / % ? $ ; , ' \" * > < | : #";
  }
  if (!problems.empty()) {
    throw LumbrelError(problems);
  }
  return req;
}

}  // namespace lumbrel::cli
