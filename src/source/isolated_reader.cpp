#include "source/isolated_reader.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "source/catalogue_reader.h"
#include "source/catalogue_wire.h"
#include "source/error.h"

namespace lumbrel {
namespace {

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

// What the child hands back: a tag, then the packed catalogue or the reader's own message.
constexpr char kCatalogueTag = 'C';
constexpr char kErrorTag = 'E';

std::string readInChild(const std::string& path, SourceFormat format) {
  try {
    // The reading process ends with _exit, which returns all its memory at once: the catalogue
    // is kept rather than taken apart piece by piece.
    static std::optional<Catalogue> kept;
    kept = readCatalogue(path, format);
    return packCatalogue(*kept, std::string_view(&kCatalogueTag, 1));
  } catch (const SourceError& e) {
    return kErrorTag + std::string(e.what());
  }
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
  const std::string_view output = result.output;
  if (!output.empty() && output.front() == kErrorTag) {
    throw SourceError(std::string(output.substr(1)));
  }
  Catalogue cat;
  try {
    if (output.empty() || output.front() != kCatalogueTag) {
      throw std::runtime_error("no catalogue");
    }
    cat = unpackCatalogue(output.substr(1));
  } catch (const std::runtime_error&) {
    // A whole hand-back that does not unpack cannot be trusted either.
    damaged(path, "读取库 mdbtools 读取其中的对象时异常终止,无法读取");
  }
  return cat;
}

}  // namespace lumbrel
