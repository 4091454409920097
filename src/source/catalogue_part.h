#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "source/catalogue.h"
#include "source/jet_query.h"

namespace lumbrel {

// One row of MSysRelationships: a column pair of a relationship.
struct RelationshipRow {
  std::string name;
  long grbit = 0;
  long position = 0;
  std::string table;
  std::string column;
  std::string referenced_table;
  std::string referenced_column;
};

// A stored query with its rows of MSysQueries.
struct StoredQuery {
  std::string name;
  long flags = 0;  // MSysObjects.Flags: the query's kind
  std::vector<QueryRow> rows;
};

// An index of a table whose columns its definition does not give.
struct UnreadIndex {
  std::string name;
  // The index behind a relationship, which shares another index: its columns are the
  // relationship's, found when the parts are put together. It stands in the table's indexes
  // without columns until then.
  bool relationship = false;

  bool operator==(const UnreadIndex&) const = default;
};

// What one reading pass takes from a file. The user tables are shared out among the passes by
// their position in the file (passOf), so that passes can run side by side; the first pass also
// brings what the catalogue is assembled from besides the tables.
struct CataloguePart {
  // This pass's share, in the file's order; each table's indexes in the order of its
  // definition, not yet sorted.
  std::vector<Table> tables;
  // Each table's indexes without columns, in the order of its definition, in the same order.
  std::vector<std::vector<UnreadIndex>> unread_indexes;
  std::vector<RelationshipRow> relationships;  // by table, name and column order
  std::vector<StoredQuery> queries;            // in the file's order
};

// The pass that reads the user table at `position` (0-based, in the file's order). With two,
// the first reads two tables in five: it also reads the relationships and the stored queries,
// and its part is put together first while the other still reads.
unsigned passOf(std::size_t position, unsigned passes);

}  // namespace lumbrel
