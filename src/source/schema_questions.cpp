/*
 * Answers questions about a catalogue's tables, indexes, columns and foreign keys by name.
 * indexCatalogue builds a Lookup that maps table names to positions and tables to their foreign
 * key names, and records the table and foreign key counts. Lookups use it only while those counts
 * still match and fall back to linear scans otherwise. Functions taking a Catalogue resolve the
 * table through findTable, which throws SourceError when the table is absent, and then use the
 * Table-based helpers.
 */
#include "source/schema_questions.h"

#include <algorithm>

#include "common/error.h"
#include "common/text_writer.h"

namespace lumbrel {
namespace {

// Only the counts are compared, so tryFindTable still checks the name of every table it takes from
// the lookup.
bool lookupCurrent(const Catalogue& cat) {
  return cat.lookup.built && cat.lookup.table_count == cat.tables.size() &&
         cat.lookup.foreign_key_count == cat.foreign_keys.size();
}

}  // namespace

void indexCatalogue(Catalogue& cat) {
  Catalogue::Lookup lookup;
  lookup.tables.reserve(cat.tables.size());
  for (std::size_t i = 0; i < cat.tables.size(); ++i) {
    // emplace ignores a later duplicate name, so the map holds one entry per distinct name and may
    // have fewer entries than there are tables.
    lookup.tables.emplace(cat.tables[i].name, i);  // the first of equal names, as a scan finds it
  }
  lookup.foreign_keys.reserve(cat.foreign_keys.size());
  for (const ForeignKeyRow& fk : cat.foreign_keys) {
    // operator[] creates the table's list on first use; names are appended in catalogue order,
    // duplicates included.
    lookup.foreign_keys[fk.fk_table].push_back(fk.fk_name);
  }
  lookup.table_count = cat.tables.size();
  lookup.foreign_key_count = cat.foreign_keys.size();
  lookup.built = true;
  cat.lookup = std::move(lookup);
}

// last_found is written through a const catalogue, so the guess for the next call persists across
// calls.
const Table* tryFindTable(const Catalogue& cat, const std::string& tablename) {
  if (lookupCurrent(cat)) {
    // Generators go through the tables in order: the table asked for is mostly the one found
    // last, or, when no two tables share a name (else the first of them is the one), the next.
    const std::size_t last = cat.lookup.last_found;
    if (last < cat.tables.size() && cat.tables[last].name == tablename) {
      return &cat.tables[last];
    }
    const std::size_t next = last + 1;
    // The map being as large as the table list means no names repeat. Only then is tables[next]
    // surely the first table of its name. With tables A, B, A, the second A must not be returned
    // for A.
    if (next < cat.tables.size() && cat.lookup.tables.size() == cat.tables.size() &&
        cat.tables[next].name == tablename) {
      cat.lookup.last_found = next;
      return &cat.tables[next];
    }
    auto hit = cat.lookup.tables.find(tablename);
    if (hit == cat.lookup.tables.end()) {
      return nullptr;
    }
    // A hit whose position now holds another name falls through to the scan below.
    if (cat.tables[hit->second].name == tablename) {
      cat.lookup.last_found = hit->second;
      return &cat.tables[hit->second];
    }
  }
  // Used when no current lookup exists or its entry is stale; like the map, it returns the first
  // table of the name.
  auto it = std::find_if(cat.tables.begin(), cat.tables.end(),
                         [&](const Table& t) { return t.name == tablename; });
  return it == cat.tables.end() ? nullptr : &*it;
}

const Table& findTable(const Catalogue& cat, const std::string& tablename) {
  const Table* table = tryFindTable(cat, tablename);
  if (table == nullptr) {
    throw SourceError("数据库中没有表 [" + tablename + "]");
  }
  return *table;
}

const Index* findIndex(const Table& table, const std::string& IndexName) {
  auto it = std::find_if(table.indexes.begin(), table.indexes.end(),
                         [&](const Index& i) { return i.name == IndexName; });
  return it == table.indexes.end() ? nullptr : &*it;
}

const Column* findColumn(const Table& table, const std::string& columnName) {
  auto it = std::find_if(table.columns.begin(), table.columns.end(),
                         [&](const Column& c) { return c.name == columnName; });
  return it == table.columns.end() ? nullptr : &*it;
}

// Keeps the first index of each run of equal names; names that are not adjacent would appear more
// than once.
std::vector<const Index*> distinctIndexes(const Table& table) {
  // The catalogue lists indexes in name order, so the indexes of one name stand together.
  std::vector<const Index*> distinct;
  distinct.reserve(table.indexes.size());
  for (const Index& index : table.indexes) {
    if (distinct.empty() || distinct.back()->name != index.name) {
      distinct.push_back(&index);
    }
  }
  return distinct;
}

// Returns the name of the first primary-key index, in list order, that contains the column, or
// null when none does.
const std::string* primaryKeyOf(const Table& table, const std::string& columnName) {
  for (const Index& index : table.indexes) {
    if (!index.primary_key) {
      continue;
    }
    for (const IndexColumn& column : index.columns) {
      if (column.name == columnName) {
        return &index.name;
      }
    }
  }
  return nullptr;
}

// nullopt means the column is not in the index, as opposed to false, which means it is ascending.
std::optional<bool> isDescending(const Index& index, const std::string& columnName) {
  for (const IndexColumn& column : index.columns) {
    if (column.name == columnName) {
      return column.descending;
    }
  }
  return std::nullopt;
}

const Column* autoIncrementColumn(const Table& table) {
  for (const Column& column : table.columns) {
    if (column.auto_increment) {
      return &column;
    }
  }
  return nullptr;
}

// One name per distinct index, in catalogue order.
std::vector<std::string> getInxArr(const Catalogue& cat, const std::string& tablename) {
  std::vector<std::string> names;
  for (const Index* index : distinctIndexes(findTable(cat, tablename))) {
    names.push_back(index->name);
  }
  return names;
}

bool isUnique(const Catalogue& cat, const std::string& tablename, const std::string& IndexName) {
  const Index* index = findIndex(findTable(cat, tablename), IndexName);
  return index != nullptr && index->unique;
}

bool isPrimaryKey(const Catalogue& cat, const std::string& tablename,
                  const std::string& IndexName) {
  const Index* index = findIndex(findTable(cat, tablename), IndexName);
  return index != nullptr && index->primary_key;
}

std::string getPrimaryKey(const Catalogue& cat, const std::string& tablename,
                          const std::string& columnName) {
  const std::string* key = primaryKeyOf(findTable(cat, tablename), columnName);
  // An empty string when the column belongs to no primary-key index.
  return key != nullptr ? *key : "";
}

bool isForeignIndex(const Catalogue& cat, const std::string& tablename,
                    const std::string& IndexName) {
  // Searches only this table's list of foreign key names rather than every foreign key of the
  // catalogue.
  if (lookupCurrent(cat)) {
    auto names = cat.lookup.foreign_keys.find(tablename);
    return names != cat.lookup.foreign_keys.end() &&
           std::find(names->second.begin(), names->second.end(), IndexName) != names->second.end();
  }
  return std::any_of(
      cat.foreign_keys.begin(), cat.foreign_keys.end(),
      [&](const ForeignKeyRow& fk) { return fk.fk_table == tablename && fk.fk_name == IndexName; });
}

std::string GetInxDesc(const Catalogue& cat, const std::string& tablename,
                       const std::string& IndexName, const std::string& columnName) {
  const Table& table = findTable(cat, tablename);
  const Index* index = findIndex(table, IndexName);
  if (index == nullptr) {
    throw SourceError("表 [" + tablename + "] 中没有索引 " + IndexName);
  }
  const std::optional<bool> descending = isDescending(*index, columnName);
  if (!descending) {
    throw SourceError("索引 " + IndexName + " 中没有列 " + columnName);
  }
  // Returns "Desc" for a descending column and an empty string for an ascending one; both unknown
  // cases throw above.
  return *descending ? "Desc" : "";
}

std::string GetAutoincrementCoulmnT(const Catalogue& cat, const std::string& tablename) {
  const Column* column = autoIncrementColumn(findTable(cat, tablename));
  // The first auto-increment column in ordinal order, or an empty string when the table has none.
  return column != nullptr ? column->name : "";
}

std::int64_t GetIncrement(const Catalogue& cat, const std::string& tablename,
                          const std::string& columnName) {
  return GetIncrement(findTable(cat, tablename), columnName);
}

std::int64_t GetIncrement(const Table& table, const std::string& columnName) {
  const Column* column = findColumn(table, columnName);
  if (column == nullptr) {
    throw SourceError("表 [" + table.name + "] 中没有列 " + columnName);
  }
  return column->increment;
}

std::string GetColumnStr(const Catalogue& cat, const std::string& tablename) {
  return GetColumnStr(findTable(cat, tablename));
}

// Writes each column name through TextWriter::bracketed, in ordinal order, with a comma before
// every name but the first.
std::string GetColumnStr(const Table& table) {
  TextWriter w;
  for (const Column& column : table.columns) {
    if (w.size() != 0) {
      w += ',';
    }
    w.bracketed(column.name);
  }
  return w.take();
}

}  // namespace lumbrel
