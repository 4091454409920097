#pragma once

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

// What one reading pass takes from a file. The user tables are shared out among the passes by
// their position in the file, so that passes can run side by side; the first pass also brings
// what the catalogue is assembled from besides the tables.
struct CataloguePart {
  std::vector<Table> tables;  // this pass's share, in the file's order
  // Each table's warnings (what could not be read of it), in the same order.
  std::vector<std::vector<std::string>> table_warnings;
  std::vector<RelationshipRow> relationships;  // by table, name and column order
  std::vector<StoredQuery> queries;            // in the file's order
};

}  // namespace lumbrel
