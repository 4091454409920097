#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "script/exec_mode.h"
#include "script/run_control.h"

// The options shared by the commands that run an upsizing (script, asp, upsize): what the
// window's options and details dialog hold, given on the command line. Passwords never come
// from an argument, which every user of the machine can see: they come from the environment or
// from a file.
namespace lumbrel::cli {

inline constexpr const char* kLoginPasswordVariable = "LUMBREL_LOGIN_PASSWORD";

struct RunOptions {
  std::string file;    // the .mdb file
  std::string output;  // -o: save the result here instead of writing it to stdout
  std::string encoding = "gb2312";
  std::string database;      // --database; default derived from the file name
  std::string login;         // --login; default database + "_login"
  std::string passwordFile;  // --password-file; else LUMBREL_LOGIN_PASSWORD
  std::string serverPath;    // --server-path
  std::string dataCopy;      // --data-copy: "server", "inline" or "" (the command's default)
  bool noKeys = false;
  bool noData = false;
  bool noViews = false;
  std::string queries = "translate";  // --queries as-written|translate
  bool noUnicode = false;
  bool yes = false;  // answer OK to the driver's confirmations
};

// Adds FILE and the options above to a command.
void addRunOptions(CLI::App& cmd, RunOptions& options);

// The path made whole against the current folder (as given when that fails): the path written
// in the save message, and the source path the server opens when --server-path is not given.
std::string absolutePath(const std::string& path);

// A password read from a file: its first line, without the line break.
std::string readSecretFile(const std::string& path);

// The run request the options describe: the details filled in as the details dialog defaults
// them, the login password from --password-file or LUMBREL_LOGIN_PASSWORD. Throws LumbrelError
// with a message saying what is missing or wrong and how to give it.
RunRequest requestFrom(const RunOptions& options, ExecMode mode);

}  // namespace lumbrel::cli
