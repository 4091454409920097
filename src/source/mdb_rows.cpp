#include "source/mdb_rows.h"

#include <algorithm>
#include <vector>

#include "source/row_cells.h"
#include "source/table_definition.h"
#include "source/table_fetch.h"

namespace lumbrel::mdb {
bool eachRow(MdbHandle* mdb, const StoredObject* object, const std::vector<std::string>& columns,
             const std::function<void(Row&)>& each) {
  if (object == nullptr) {
    return true;
  }
  MdbCatalogEntry entry = catalogueEntry(mdb, *object);
  TableDef table(mdb_read_table(&entry));
  if (!table || !hasUsablePageMap(*table) || !mdb_read_columns(table.get())) {
    return false;
  }
  // Every value is read from the row's page after libmdb has fetched the row, checked against the
  // page: libmdb converts a bound value inside its fetch, reading wherever a damaged row points.
  // A column of a kind no table of Jet's holds here means a damaged definition.
  std::vector<std::optional<RowCell>> cells(columns.size());
  std::vector<MdbColumn*> fetched;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    MdbColumn* col = findColumn(*table, columns[i].c_str());
    if (col == nullptr) {
      continue;  // read as null
    }
    if (!RowCell::readable(*col)) {
      return false;
    }
    cells[i].emplace(mdb, col);
    fetched.push_back(col);
  }
  Row row(columns.size());
  std::size_t read = 0;
  TableFetch rows(table.get(), fetched);
  while (rows.next()) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      row[i].reset();
      if (cells[i] && !cells[i]->read(row[i])) {
        return false;
      }
    }
    each(row);
    ++read;
  }
  // libmdb passes over rows and pages it cannot read without a word: fewer rows than the
  // definition counts mean lost rows. (More are read from files whose count was not kept up to
  // date, such as queryTestV2000.mdb's MSysQueries: 90 rows for a count of 82.)
  return read >= table->num_rows;
}

std::optional<std::vector<Row>> readRows(MdbHandle* mdb, const StoredObject* object,
                                         const std::vector<std::string>& columns) {
  std::vector<Row> rows;
  const bool whole = eachRow(mdb, object, columns, [&rows](Row& row) { rows.push_back(row); });
  if (!whole) {
    return std::nullopt;
  }
  return rows;
}

}  // namespace lumbrel::mdb
