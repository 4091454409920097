#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/fixture_path.h"

namespace lumbrel::testing {

// Runs lumbrel-cli through the shell in a fresh folder and collects its exit code and output.
struct CliResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `env` is a list of NAME=value words for env(1); LUMBREL_LOGIN_PASSWORD is unset first.
inline CliResult runCli(const std::filesystem::path& dir, const std::string& args,
                        const std::string& env = "LUMBREL_LOGIN_PASSWORD=pw") {
  const std::string command =
      "cd " + shellQuote(dir.string()) + " && env -u LUMBREL_LOGIN_PASSWORD " + env + " " +
      shellQuote(LUMBREL_CLI_PATH) + " " + args + " >cli.out 2>cli.err </dev/null";
  const int status = std::system(command.c_str());
  CliResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(dir / "cli.out");
  r.err = readFile(dir / "cli.err");
  return r;
}

}  // namespace lumbrel::testing
