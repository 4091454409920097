#pragma once

#include <stdexcept>
#include <string>

namespace lumbrel {

// Base of every error the engine raises. what() is the user-facing text, in Simplified Chinese
// where a user will read it.
class LumbrelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The source file could not be opened or read. The message names the file and what is wrong.
class SourceError : public LumbrelError {
 public:
  using LumbrelError::LumbrelError;
};

// The refusal of a source file that cannot be read whole: it names the file and the part that
// could not be read, and says what to do. Every reader of the file refuses damage with it.
inline SourceError damagedFile(const std::string& path, const std::string& part) {
  return SourceError("文件 \"" + path + "\" 已损坏或已加密,无法读取" + part +
                     ";请先在 Access 中“压缩和修复数据库”,或撤消加密后再试。");
}

}  // namespace lumbrel
