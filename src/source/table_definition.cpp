#include "source/table_definition.h"

#include <sys/stat.h>

#include <cstdio>

namespace lumbrel::mdb {
namespace {

// The first byte of a table definition page.
constexpr unsigned char kDefinitionPage = 0x02;
// The least a logical index entry takes in a definition (Jet 3; Jet 4's take 28 bytes).
constexpr std::uint64_t kLogicalIndexBytes = 20;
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

TableDef readDefinitionOnly(MdbCatalogEntry* entry, std::uint64_t file_bytes) {
  MdbHandle* mdb = entry->mdb;
  const MdbFormatConstants* fmt = mdb->fmt;
  if (mdb_read_pg(mdb, entry->table_pg) <= 0 || mdb_get_byte(mdb->pg_buf, 0) != kDefinitionPage) {
    return nullptr;
  }
  // The same header fields libmdb's own reading of a table takes; the columns and indexes are
  // read from the page now in the handle.
  TableDef table(mdb_alloc_tabledef(entry));
  table->num_rows = static_cast<unsigned int>(mdb_get_int32(mdb->pg_buf, fmt->tab_num_rows_offset));
  table->num_var_cols =
      static_cast<unsigned int>(mdb_get_int16(mdb->pg_buf, fmt->tab_num_cols_offset - 2));
  table->num_cols = static_cast<unsigned int>(mdb_get_int16(mdb->pg_buf, fmt->tab_num_cols_offset));
  table->num_idxs = static_cast<unsigned int>(mdb_get_int32(mdb->pg_buf, fmt->tab_num_idxs_offset));
  table->num_real_idxs =
      static_cast<unsigned int>(mdb_get_int32(mdb->pg_buf, fmt->tab_num_ridxs_offset));
  table->first_data_pg =
      static_cast<guint32>(mdb_get_int16(mdb->pg_buf, fmt->tab_first_dpg_offset));
  const std::uint64_t claimed =
      static_cast<std::uint64_t>(table->num_cols) * fmt->tab_col_entry_size +
      static_cast<std::uint64_t>(table->num_real_idxs) * fmt->tab_ridx_entry_size +
      static_cast<std::uint64_t>(table->num_idxs) * kLogicalIndexBytes;
  if (claimed > file_bytes) {
    return nullptr;
  }
  return table;
}

bool hasUsablePageMap(const MdbTableDef& table) {
  if (table.usage_map == nullptr || table.map_sz == 0) {
    return false;
  }
  return table.usage_map[0] != kInlineMap || table.map_sz >= kInlineMapHeader;
}

}  // namespace lumbrel::mdb
