#include "source/table_definition.h"

#include <cstdio>
#include <cstring>

#include "source/little_endian.h"

namespace lumbrel::mdb {
namespace {

// A map of kind 0 starts with its kind and the number of its first page.
constexpr unsigned char kInlineMap = 0;
constexpr std::size_t kInlineMapHeader = 5;

constexpr unsigned char kMapPage = 0x05;
// The two kinds of page map: the bits in the definition's row, after the first page they count
// from; or a list of map pages, each holding bits for its share of the file's pages.
constexpr unsigned char kPagedMap = 1;
constexpr std::size_t kMapPageHeader = 4;
constexpr unsigned int kBitsPerByte = 8;

// Appends the pages whose bits are set in `bits`, the first bit standing for page `first`.
void setPages(const unsigned char* bits, std::size_t length, unsigned long first,
              std::vector<unsigned long>& pages) {
  for (std::size_t i = 0; i < length; ++i) {
    // A map has a bit for every page of the file and few are set: eight bytes at a time.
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
  return table.usage_map[0] != kInlineMap || table.map_sz >= kInlineMapHeader;
}

std::vector<unsigned long> dataPages(MdbHandle* mdb, const MdbTableDef& table) {
  std::vector<unsigned long> pages;
  const unsigned char* map = table.usage_map;
  if (map[0] == kInlineMap) {
    setPages(map + kInlineMapHeader, table.map_sz - kInlineMapHeader, littleEndian(map + 1, 4),
             pages);
  } else if (map[0] == kPagedMap) {
    const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
    const std::size_t per_map_page = (page_size - kMapPageHeader) * kBitsPerByte;
    for (std::size_t k = 0; 1 + 4 * k + 4 <= table.map_sz; ++k) {
      const std::uint32_t map_page = littleEndian(map + 1 + 4 * k, 4);
      if (map_page == 0 || mdb_read_alt_pg(mdb, map_page) != static_cast<ssize_t>(page_size) ||
          mdb->alt_pg_buf[0] != kMapPage) {
        continue;
      }
      setPages(mdb->alt_pg_buf + kMapPageHeader, page_size - kMapPageHeader, k * per_map_page,
               pages);
    }
  }
  return pages;
}

}  // namespace lumbrel::mdb
