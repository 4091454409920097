#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "source/catalogue.h"
#include "source/row_values.h"

namespace lumbrel {

// Called with each batch of a table's rows, in stored order; returns false to stop reading.
using RowSink = std::function<bool(const std::vector<Row>& batch)>;

// Where a run reads the rows of the source's tables from. The file's own implementation reads
// them in a reading process, as it reads the catalogue; tests hand rows of their own.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Hands every row of `table` (a table of the catalogue the source was opened with) to `sink`
  // in batches of at most `batch_rows` rows, each row a value per column in ordinal order.
  // Returns the number of rows handed over. Throws SourceError (the damaged-file message naming
  // the table) when the rows cannot all be read: never a short count without a word.
  virtual std::size_t readRows(const Table& table, std::size_t batch_rows, const RowSink& sink) = 0;
};

// The rows of the file at `path`, whose catalogue is `catalogue` (kept by the caller for the
// source's lifetime), read in reading processes.
std::unique_ptr<RowSource> fileRowSource(const std::string& path, const Catalogue& catalogue);

}  // namespace lumbrel
