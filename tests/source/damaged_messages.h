#pragma once

#include <set>
#include <string>

#include "source/catalogue.h"

namespace lumbrel::testing {

inline std::string quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// The reader's message for a file it cannot read whole, naming the part it could not read.
inline std::string damagedMessage(const std::string& path, const std::string& part) {
  return "文件 " + quoted(path) + " 已损坏或已加密,无法读取" + part +
         ";请先在 Access 中“压缩和修复数据库”,或撤消加密后再试。";
}

// The message for a file on which libmdb ended a reading process.
inline std::string readerEndedMessage(const std::string& path) {
  return damagedMessage(path, "其中的对象(读取库 mdbtools 读取时异常终止)");
}

// Every message by which the reader may refuse a damaged copy at `path` of a file whose catalogue
// is `intact`: naming the whole file, a part every file has, or a table of the file.
inline std::set<std::string> readerRefusals(const std::string& path, const Catalogue& intact) {
  std::set<std::string> out;
  for (const char* part : {"", "其中的对象列表", "其中的关系", "其中保存的查询",
                           "其中的对象(文件不完整,缺少文件末尾的数据页)"}) {
    out.insert(damagedMessage(path, part));
  }
  for (const Table& table : intact.tables) {
    out.insert(damagedMessage(path, "表 [" + table.name + "] 的定义"));
    out.insert(damagedMessage(path, "表 [" + table.name + "] 的字段属性(默认值、必填等)"));
  }
  return out;
}

}  // namespace lumbrel::testing
