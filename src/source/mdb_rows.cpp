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
  // Text and whole numbers are read from the row's page; other kinds (memo texts) are bound,
  // and their buffers must stay where they are while rows are fetched.
  std::vector<std::optional<RowCell>> cells(columns.size());
  std::vector<std::optional<BindBuffer>> buffers(columns.size());
  std::vector<int> lengths(columns.size(), 0);
  std::vector<bool> bound(columns.size(), false);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const MdbColumn* col = findColumn(*table, columns[i].c_str());
    if (col != nullptr && RowCell::readable(*col)) {
      cells[i].emplace(mdb, col);
      continue;
    }
    buffers[i].emplace(mdb->bind_size);
    bound[i] = bindColumn(table.get(), columns[i].c_str(), *buffers[i], &lengths[i]) != nullptr;
  }
  // Room for the rows the definition counts, within what the file could hold.
  rows.reserve(std::min<std::size_t>(table->num_rows, fileBytes(mdb) / kLeastRowBytes));
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    Row row(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (cells[i]) {
        if (!cells[i]->read(row[i])) {
          return std::nullopt;
        }
      } else if (bound[i] && lengths[i] > 0) {
        row[i] = std::string(buffers[i]->c_str());
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace lumbrel::mdb
