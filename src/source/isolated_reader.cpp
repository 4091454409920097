#include "source/isolated_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "source/catalogue_reader.h"
#include "source/catalogue_wire.h"

namespace lumbrel {
namespace {

constexpr std::int64_t kBaseSeconds = 20;
constexpr std::uintmax_t kBytesPerExtraSecond = std::uintmax_t{1024} * 1024;
constexpr std::uint64_t kBaseMemory = 1024ULL * 1024 * 1024;
constexpr std::uint64_t kMemoryPerFileByte = 8;
constexpr std::uint64_t kMegabyte = std::uint64_t{1024} * 1024;

[[noreturn]] void damaged(const std::string& path, const std::string& why) {
  throw damagedFile(path, "其中的对象(" + why + ")");
}

// What a child hands back: a tag, then its packed part of the catalogue or the reader's own
// message.
constexpr char kPartTag = 'P';
constexpr char kErrorTag = 'E';

// The bytes set aside at first for a reading process's packed part: a table with a dozen columns
// and a few indexes packs into about 750 bytes. More is only address space, but it pushes what
// the process makes after it onto pages of its own.
constexpr std::size_t kRoomPerTable = 1024;
constexpr std::size_t kRoomBeside = std::size_t{64} * 1024;

std::string readInChild(const std::string& path, SourceFormat format, unsigned pass,
                        unsigned passes) {
  try {
    // Each table is packed as soon as it is read and then let go, so that the next one is made
    // in the same memory: the process touches little more than the packed bytes.
    struct Pack final : TableSink {
      void expect(std::size_t tables) override {
        const std::size_t room = tables < (SIZE_MAX - kRoomBeside) / kRoomPerTable
                                     ? tables * kRoomPerTable + kRoomBeside
                                     : 0;
        packer.emplace(std::string_view(&kPartTag, 1), tables, room);
      }
      void take(Table table) override { packer->add(table); }
      std::optional<PartPacker> packer;
    };
    Pack pack;
    // The reading process ends with _exit, which returns all its memory at once: the rest of
    // the part is kept rather than taken apart piece by piece.
    static std::optional<CataloguePart> kept;
    kept = readCataloguePart(path, format, pass, passes, pack);
    if (!pack.packer) {
      throw PackedCatalogueError("no tables announced");
    }
    return pack.packer->finish(*kept);
  } catch (const LumbrelError& e) {
    // The file's faults and our own, each with its message; anything else ends the process and
    // is reported as the reading library failing.
    return kErrorTag + std::string(e.what());
  }
}

bool isError(const ChildResult& result) {
  return !result.output.empty() && result.output.front() == kErrorTag;
}

// The first child that went wrong, in the order of the passes (one stopped because another
// settled the run did not); nullptr when none did.
const ChildResult* firstFailure(const std::vector<ChildResult>& results) {
  for (const ChildResult& result : results) {
    if (result.end != ChildEnd::Finished && result.end != ChildEnd::Stopped) {
      return &result;
    }
  }
  return nullptr;
}

}  // namespace

unsigned catalogueReaders(std::uint32_t stored_objects) {
  // A second process only shortens the wait, at a cost in CPU: each reader starts, reads the
  // object list whole and hands back a part of its own. One reads a thousand tables in about
  // 15 ms; only a file many times that size is worth the second.
  constexpr std::uint32_t kObjectsForTwo = 20000;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores >= 2 && stored_objects >= kObjectsForTwo ? 2 : 1;
}

ChildLimits catalogueReadLimits(std::uintmax_t file_size) {
  ChildLimits limits;
  limits.time = std::chrono::seconds(kBaseSeconds +
                                     static_cast<std::int64_t>(file_size / kBytesPerExtraSecond));
  limits.memory_bytes = kBaseMemory + kMemoryPerFileByte * static_cast<std::uint64_t>(file_size);
  return limits;
}

Catalogue readCatalogueIsolated(const std::string& path, SourceFormat format,
                                const ChildLimits& limits, unsigned readers) {
  const unsigned passes = std::max(readers, 1U);
  std::vector<std::function<std::string()>> works;
  for (unsigned pass = 0; pass < passes; ++pass) {
    works.push_back(
        [&path, format, pass, passes] { return readInChild(path, format, pass, passes); });
  }
  // Each part is unpacked as soon as it has arrived, while the other processes still read or
  // end; whether it is used depends on how its process ended.
  std::vector<std::optional<CataloguePart>> unpacked(passes);
  std::string unpackFailure;
  const auto unpack = [&unpacked, &unpackFailure](std::size_t pass, std::string& output) {
    if (!output.empty() && output.front() == kPartTag) {
      try {
        unpacked[pass] = unpackCataloguePart(std::string_view(output).substr(1));
        // Unpacked, the bytes are let go at once: what is made next takes their place.
        std::string().swap(output);
      } catch (const PackedCatalogueError& e) {
        unpackFailure = e.what();
      }
    }
  };
  // The reader's own message from one pass settles the run: the others need not finish.
  const std::vector<ChildResult> results = runInChildren(works, limits, isError, unpack);
  if (const ChildResult* failed = firstFailure(results)) {
    switch (failed->end) {
      case ChildEnd::TimedOut:
        damaged(path,
                "读取超过 " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(limits.time).count()) +
                    " 秒仍未结束,已停止读取");
      case ChildEnd::OutOfMemory:
        damaged(path, "读取所需的内存超过 " + std::to_string(limits.memory_bytes / kMegabyte) +
                          " MB,已停止读取");
      default:
        damaged(path, "读取库 mdbtools 读取时异常终止");
    }
  }
  for (const ChildResult& result : results) {
    if (isError(result)) {
      throw SourceError(result.output.substr(1));
    }
  }
  std::vector<CataloguePart> parts;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    if (results[pass].end == ChildEnd::Finished && !unpacked[pass] && !unpackFailure.empty()) {
      // A whole hand-back that does not unpack is our fault, not the file's.
      throw LumbrelError(unpackFailure);
    }
    if (results[pass].end != ChildEnd::Finished || !unpacked[pass]) {
      damaged(path, "读取库 mdbtools 读取时异常终止");
    }
    parts.push_back(std::move(*unpacked[pass]));
  }
  return assembleCatalogue(path, format, std::move(parts));
}

}  // namespace lumbrel
