/*
 * Adds up, in one pass, how many tables, columns, indexes, foreign-key rows and views a catalogue
 * holds, and the byte lengths of their names and texts.
 */
#include "source/catalogue_size.h"

namespace lumbrel {

CatalogueSize catalogueSize(const Catalogue& cat) {
  CatalogueSize size;
  // other_bytes starts at the file name's length; column defaults and warnings add to it below.
  size.other_bytes = cat.file.size();
  size.tables = cat.tables.size();
  for (const Table& t : cat.tables) {
    size.table_name_bytes += t.name.size();
    size.columns += t.columns.size();
    for (const Column& c : t.columns) {
      size.column_name_bytes += c.name.size();
      size.other_bytes += c.default_text ? c.default_text->size() : 0;
    }
    size.indexes += t.indexes.size();
    for (const Index& i : t.indexes) {
      size.index_bytes += i.name.size();
      size.index_columns += i.columns.size();
      for (const IndexColumn& k : i.columns) {
        // An index "ix" on columns "a" and "bc" adds 2+1+2 = 5 bytes.
        size.index_bytes += k.name.size();
      }
    }
  }
  size.foreign_keys = cat.foreign_keys.size();
  for (const ForeignKeyRow& fk : cat.foreign_keys) {
    // Every row adds all five names, so a table named in many rows is counted once per row.
    size.foreign_key_bytes += fk.fk_table.size() + fk.fk_name.size() + fk.fk_column.size() +
                              fk.pk_table.size() + fk.pk_column.size();
  }
  size.views = cat.views.size();
  for (const View& v : cat.views) {
    size.view_bytes += v.name.size() + v.definition.size();
    size.view_columns += v.columns.size();
    for (const std::string& c : v.columns) {
      size.view_bytes += c.size();
    }
  }
  for (const std::string& w : cat.warnings) {
    size.other_bytes += w.size();
  }
  return size;
}

}  // namespace lumbrel
