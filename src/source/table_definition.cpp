#include "source/table_definition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "source/little_endian.h"
#include "source/page_reads.h"

namespace lumbrel::mdb {
namespace {

// A map of kind 0 starts with its kind and the number of its first page.
constexpr unsigned char kInlineMap = 0;
constexpr std::size_t kInlineMapHeader = 5;

constexpr unsigned char kDataPage = 0x01;
constexpr unsigned char kMapPage = 0x05;
// A row's entry in its page's row table: where the row starts, then flags.
constexpr std::uint32_t kRowOffset = 0x1FFF;
// The two kinds of page map: the bits in the definition's row, after the first page they count
// from; or a list of map pages, each holding bits for its share of the file's pages.
constexpr unsigned char kPagedMap = 1;
constexpr std::size_t kMapPageHeader = 4;
constexpr unsigned int kBitsPerByte = 8;

// Whether the kChunk bytes at p are all 0. Written without an early way out, so that the
// compiler reads them several at a time.
constexpr std::size_t kChunk = 256;
bool allZero(const unsigned char* p) {
  std::uint64_t any = 0;
  for (std::size_t k = 0; k < kChunk; k += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + k, sizeof word);
    any |= word;
  }
  return any == 0;
}

// Appends the pages whose bits are set in `bits`, the first bit standing for page `first`.
void setPages(const unsigned char* bits, std::size_t length, unsigned long first,
              std::vector<unsigned long>& pages) {
  // A map has a bit for every page of the file (a map page's, for every page of a 32 K page
  // stretch) and few are set: passed over a chunk at a time, then a word at a time.
  for (std::size_t i = 0; i < length; ++i) {
    while (i + kChunk <= length && allZero(bits + i)) {
      i += kChunk;
    }
    std::uint64_t word = 0;
    while (i + sizeof word <= length && (std::memcpy(&word, bits + i, sizeof word), word == 0)) {
      i += sizeof word;
    }
    if (i >= length || bits[i] == 0) {
      continue;
    }
    for (unsigned int b = 0; b < kBitsPerByte; ++b) {
      if ((bits[i] & (1U << b)) != 0) {
        pages.push_back(first + i * kBitsPerByte + b);
      }
    }
  }
}

}  // namespace

std::uint64_t fileBytes(MdbHandle* mdb) {
  // Taken once for a handle that reads its pages directly: it is asked for every table, and each
  // seek to the end through the stream took some 600 instructions.
  if (const std::optional<std::uint64_t> known = directFileBytes(mdb)) {
    return *known;
  }
  // Through the stream, which need not be a plain file's (see page_reads.h); libmdb seeks before
  // every read, so moving the position costs it nothing.
  if (mdb->f == nullptr || mdb->f->stream == nullptr || fseeko(mdb->f->stream, 0, SEEK_END) != 0) {
    return 0;
  }
  const off_t size = ftello(mdb->f->stream);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

bool hasUsablePageMap(const MdbTableDef& table) {
  if (table.usage_map == nullptr || table.map_sz == 0) {
    return false;
  }
  return isUsablePageMap(
      std::string_view(reinterpret_cast<const char*>(table.usage_map), table.map_sz));
}

bool isUsablePageMap(std::string_view map) {
  return !map.empty() && (map[0] != kInlineMap || map.size() >= kInlineMapHeader);
}

std::vector<unsigned long> dataPages(MdbHandle* mdb, const MdbTableDef& table) {
  return dataPages(mdb,
                   std::string_view(reinterpret_cast<const char*>(table.usage_map), table.map_sz));
}

std::optional<std::string_view> pageRow(MdbHandle* mdb, std::uint32_t pg_row) {
  const std::uint32_t page = pg_row >> 8;
  const std::size_t number = pg_row & 0xFF;
  const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  const unsigned char* buf = page == 0 ? nullptr : readPage(mdb, page, PageBuffer::Alternate);
  if (buf == nullptr || buf[0] != kDataPage) {
    return std::nullopt;
  }
  const auto rco = static_cast<std::size_t>(mdb->fmt->row_count_offset);
  const std::size_t rows = littleEndian(buf + rco, 2);
  if (number >= rows || rco + 2 + 2 * (number + 1) > page_size) {
    return std::nullopt;
  }
  const std::size_t start = littleEndian(buf + rco + 2 + 2 * number, 2) & kRowOffset;
  const std::size_t end =
      number == 0 ? page_size : littleEndian(buf + rco + 2 * number, 2) & kRowOffset;
  if (start > end || end > page_size) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(buf) + start, end - start);
}

std::vector<unsigned long> dataPages(MdbHandle* mdb, std::string_view map_bytes) {
  return dataPages(mdb, map_bytes, 0, std::numeric_limits<std::uint64_t>::max());
}

std::vector<unsigned long> dataPages(MdbHandle* mdb, std::string_view map_bytes, std::uint64_t from,
                                     std::uint64_t to) {
  std::vector<unsigned long> pages;
  if (from >= to) {
    return pages;
  }
  // The bits of pages first, first + 1, ... in `length` bytes: those of pages from `from` up to
  // `to` only, a byte at a time; the pages of the bytes at either end outside the range dropped.
  const auto pagesIn = [&](const unsigned char* bits, std::size_t length, std::uint64_t first) {
    const std::uint64_t end = first + std::uint64_t{length} * kBitsPerByte;
    if (to <= first || from >= end) {
      return;
    }
    const std::uint64_t lo = (std::max(from, first) - first) / kBitsPerByte;
    const std::uint64_t hi = (std::min(to, end) - first + kBitsPerByte - 1) / kBitsPerByte;
    const std::size_t before = pages.size();
    setPages(bits + lo, static_cast<std::size_t>(hi - lo),
             static_cast<unsigned long>(first + lo * kBitsPerByte), pages);
    const auto outside = [&](unsigned long p) { return p < from || p >= to; };
    pages.erase(
        std::remove_if(pages.begin() + static_cast<std::ptrdiff_t>(before), pages.end(), outside),
        pages.end());
  };
  // The map pages of a map of kind 1 are read into alt_pg_buf, where the map itself may be.
  const std::string kept(map_bytes);
  const auto* map = reinterpret_cast<const unsigned char*>(kept.data());
  const std::size_t map_sz = kept.size();
  if (map[0] == kInlineMap) {
    pagesIn(map + kInlineMapHeader, map_sz - kInlineMapHeader, littleEndian(map + 1, 4));
  } else if (map[0] == kPagedMap) {
    const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
    const std::size_t per_map_page = (page_size - kMapPageHeader) * kBitsPerByte;
    for (std::size_t k = 0; 1 + 4 * k + 4 <= map_sz; ++k) {
      // A map page whose share of the file lies outside the range is not read.
      if (k * per_map_page >= to || (k + 1) * per_map_page <= from) {
        continue;
      }
      const std::uint32_t map_page = littleEndian(map + 1 + 4 * k, 4);
      const unsigned char* bits =
          map_page == 0 ? nullptr : readPage(mdb, map_page, PageBuffer::Alternate);
      if (bits == nullptr || bits[0] != kMapPage) {
        continue;
      }
      pagesIn(bits + kMapPageHeader, page_size - kMapPageHeader, k * per_map_page);
    }
  }
  return pages;
}

}  // namespace lumbrel::mdb
