#include "source/isolated_reader.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "source/catalogue_json.h"
#include "source/catalogue_reader.h"
#include "source/error.h"

namespace lumbrel {
namespace {

using nlohmann::ordered_json;

constexpr std::int64_t kBaseSeconds = 20;
constexpr std::uintmax_t kBytesPerExtraSecond = 1024 * 1024;
constexpr std::uint64_t kBaseMemory = 1024ULL * 1024 * 1024;
constexpr std::uint64_t kMemoryPerFileByte = 8;
constexpr std::uint64_t kMegabyte = 1024 * 1024;

std::string quoted(const std::string& path) {
  return "\"" + path + "\"";
}

const char* const kRepair = ";请先在 Access 中“压缩和修复数据库”后再试。";

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
  throw SourceError("文件 " + quoted(path) + " 已损坏," + what + kRepair);
}

// What the child hands back: the catalogue and its warnings, or the reader's own message.
std::string readInChild(const std::string& path, SourceFormat format) {
  ordered_json doc;
  try {
    const Catalogue cat = readCatalogue(path, format);
    doc = {{"catalogue", catalogueToJson(cat)}, {"warnings", cat.warnings}};
  } catch (const SourceError& e) {
    doc = {{"error", e.what()}};
  }
  // CBOR keeps every byte of a name as libmdb gave it, valid UTF-8 or not.
  const std::vector<std::uint8_t> bytes = ordered_json::to_cbor(doc);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

ChildLimits catalogueReadLimits(std::uintmax_t file_size) {
  ChildLimits limits;
  limits.time = std::chrono::seconds(kBaseSeconds +
                                     static_cast<std::int64_t>(file_size / kBytesPerExtraSecond));
  limits.memory_bytes = kBaseMemory + kMemoryPerFileByte * static_cast<std::uint64_t>(file_size);
  return limits;
}

Catalogue readCatalogueIsolated(const std::string& path, SourceFormat format,
                                const ChildLimits& limits) {
  const ChildResult result = runInChild([&] { return readInChild(path, format); }, limits);
  switch (result.end) {
    case ChildEnd::Crashed:
      damaged(path, "读取库 mdbtools 读取其中的对象时异常终止,无法读取");
    case ChildEnd::TimedOut:
      damaged(path, "读取其中的对象超过 " +
                        std::to_string(
                            std::chrono::duration_cast<std::chrono::seconds>(limits.time).count()) +
                        " 秒仍未结束,已停止读取");
    case ChildEnd::OutOfMemory:
      damaged(path, "读取其中的对象所需的内存超过 " +
                        std::to_string(limits.memory_bytes / kMegabyte) + " MB,已停止读取");
    case ChildEnd::Finished:
      break;
  }
  ordered_json doc;
  Catalogue cat;
  try {
    doc = ordered_json::from_cbor(result.output);
    if (doc.contains("error")) {
      throw SourceError(doc.at("error").get<std::string>());
    }
    cat = catalogueFromJson(doc.at("catalogue"));
    cat.warnings = doc.at("warnings").get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception&) {
    // Only a child that died while writing leaves a document that does not parse.
    damaged(path, "读取库 mdbtools 读取其中的对象时异常终止,无法读取");
  }
  return cat;
}

}  // namespace lumbrel
