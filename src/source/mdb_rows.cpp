#include "source/mdb_rows.h"

#include <algorithm>
#include <vector>

#include "source/row_cells.h"
#include "source/table_definition.h"

namespace lumbrel::mdb {
namespace {

// No row of a table takes fewer bytes of its page than this.
constexpr std::size_t kLeastRowBytes = 8;

}  // namespace

std::optional<std::vector<Row>> readRows(MdbHandle* mdb, const StoredObject* object,
                                         const std::vector<std::string>& columns) {
  std::vector<Row> rows;
  if (object == nullptr) {
    return rows;
  }
  MdbCatalogEntry entry = catalogueEntry(mdb, *object);
  TableDef table(mdb_read_table(&entry));
  if (!table || !hasUsablePageMap(*table) || !mdb_read_columns(table.get())) {
    return std::nullopt;
  }
  // Every value is read from the row's page after libmdb has fetched the row, checked against the
  // page: libmdb converts a bound value inside its fetch, reading wherever a damaged row points.
  // A column of a kind no table of Jet's holds here means a damaged definition.
  std::vector<std::optional<RowCell>> cells(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const MdbColumn* col = findColumn(*table, columns[i].c_str());
    if (col == nullptr) {
      continue;  // read as null
    }
    if (!RowCell::readable(*col)) {
      return std::nullopt;
    }
    cells[i].emplace(mdb, col);
  }
  // Room for the rows the definition counts, within what the file could hold.
  rows.reserve(std::min<std::size_t>(table->num_rows, fileBytes(mdb) / kLeastRowBytes));
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    Row row(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (cells[i] && !cells[i]->read(row[i])) {
        return std::nullopt;
      }
    }
    rows.push_back(std::move(row));
  }
  // libmdb passes over rows and pages it cannot read without a word: fewer rows than the
  // definition counts mean lost rows. (More are read from files whose count was not kept up to
  // date, such as queryTestV2000.mdb's MSysQueries: 90 rows for a count of 82.)
  if (rows.size() < table->num_rows) {
    return std::nullopt;
  }
  return rows;
}

}  // namespace lumbrel::mdb
