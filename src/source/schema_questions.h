#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "source/catalogue.h"

// The schema questions the generators ask of the source. They answer from the catalogue; names
// are compared as data, so a quote, comma or bar in a name is answered like any other name.
// A table that the catalogue does not know raises SourceError.
namespace lumbrel {

// Builds the catalogue's name lookup; call it again after changing tables or foreign keys.
void indexCatalogue(Catalogue& cat);

// The table of that name, or null.
const Table* tryFindTable(const Catalogue& cat, const std::string& tablename);
const Table& findTable(const Catalogue& cat, const std::string& tablename);

// The questions asked of a table at hand. The generators ask these; the questions by table name
// below answer through them.
const Index* findIndex(const Table& table, const std::string& IndexName);
const Column* findColumn(const Table& table, const std::string& columnName);
// The table's indexes, each name once (the first index of that name), in index order.
std::vector<const Index*> distinctIndexes(const Table& table);
// The name of the first primary-key index that holds the column, or null.
const std::string* primaryKeyOf(const Table& table, const std::string& columnName);
// Whether the index sorts the column descending, by the first of its columns of that name; null
// when the index has no such column.
std::optional<bool> isDescending(const Index& index, const std::string& columnName);
// The first auto-increment column, or null.
const Column* autoIncrementColumn(const Table& table);

// The table's index names, each once, in index order.
std::vector<std::string> getInxArr(const Catalogue& cat, const std::string& tablename);
bool isUnique(const Catalogue& cat, const std::string& tablename, const std::string& IndexName);
bool isPrimaryKey(const Catalogue& cat, const std::string& tablename, const std::string& IndexName);
// Name of the primary-key index that holds the column, or "".
std::string getPrimaryKey(const Catalogue& cat, const std::string& tablename,
                          const std::string& columnName);
bool isForeignIndex(const Catalogue& cat, const std::string& tablename,
                    const std::string& IndexName);
// "Desc" for a descending key column, else "".
std::string GetInxDesc(const Catalogue& cat, const std::string& tablename,
                       const std::string& IndexName, const std::string& columnName);
// Name of the first auto-increment column, or "".
std::string GetAutoincrementCoulmnT(const Catalogue& cat, const std::string& tablename);
std::int64_t GetIncrement(const Catalogue& cat, const std::string& tablename,
                          const std::string& columnName);
std::int64_t GetIncrement(const Table& table, const std::string& columnName);
// The columns that take part in a data copy (every column, OLE objects included: they become
// image columns) in table order, written "[a],[b]" with every "]" in a name doubled; "" for a
// table without columns.
std::string GetColumnStr(const Catalogue& cat, const std::string& tablename);
// The same for a table already at hand.
std::string GetColumnStr(const Table& table);

}  // namespace lumbrel
