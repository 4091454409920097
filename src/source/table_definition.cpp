#include "source/table_definition.h"

#include <sys/stat.h>

#include <cstdio>

namespace lumbrel::mdb {
namespace {

// A map of kind 0 starts with its kind and the number of its first page.
constexpr unsigned char kInlineMap = 0;
constexpr std::size_t kInlineMapHeader = 5;

}  // namespace

std::uint64_t fileBytes(MdbHandle* mdb) {
  struct stat st {};
  if (mdb->f == nullptr || mdb->f->stream == nullptr || fstat(fileno(mdb->f->stream), &st) != 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

bool hasUsablePageMap(const MdbTableDef& table) {
  if (table.usage_map == nullptr || table.map_sz == 0) {
    return false;
  }
  return table.usage_map[0] != kInlineMap || table.map_sz >= kInlineMapHeader;
}

}  // namespace lumbrel::mdb
