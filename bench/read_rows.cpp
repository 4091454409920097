// read-rows: reads every row of every table of an Access file through Lumbrel's row source, as a
// data copy does, and prints how many rows and bytes of text it read. For bench/rows-reading.
//
// usage: read-rows FILE.mdb [BATCH_ROWS]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "source/child_process.h"
#include "source/source_connection.h"
#include "source/table_rows.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read-rows FILE.mdb [BATCH_ROWS]\n");
    return 2;
  }
  try {
    const std::string path = argv[1];
    const std::size_t batch_rows = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500;
    const lumbrel::SourceConnection source = lumbrel::openDB(path);
    const auto rows = lumbrel::fileRowSource(path, source.catalogue);
    std::size_t count = 0;
    std::size_t text_bytes = 0;
    for (const lumbrel::Table& table : source.catalogue.tables) {
      count += rows->readRows(table, batch_rows, [&](const std::vector<lumbrel::Row>& batch) {
        for (const lumbrel::Row& row : batch) {
          for (const lumbrel::Value& value : row) {
            text_bytes += value.text.size();
          }
        }
        return true;
      });
    }
    lumbrel::waitForLeftChildren();
    std::printf("%zu rows, %zu bytes of text\n", count, text_bytes);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
