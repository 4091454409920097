#include "source/table_definition.h"

namespace lumbrel::mdb {
namespace {

// The first byte of a table definition page.
constexpr unsigned char kDefinitionPage = 0x02;

}  // namespace

TableDef readDefinitionOnly(MdbCatalogEntry* entry) {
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
  return table;
}

}  // namespace lumbrel::mdb
