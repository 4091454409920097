#include "source/table_definition.h"

#include <cstdio>

namespace lumbrel::mdb {
namespace {

// A map of kind 0 starts with its kind and the number of its first page.
constexpr unsigned char kInlineMap = 0;
constexpr std::size_t kInlineMapHeader = 5;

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

}  // namespace lumbrel::mdb
