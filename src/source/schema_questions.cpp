#include "source/schema_questions.h"

#include <algorithm>

#include "script/sql_text.h"
#include "source/error.h"

namespace lumbrel {
namespace {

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

// The reader lists tables in Jet's name order: ASCII letter case aside, then byte order.
bool nameBefore(const std::string& a, const std::string& b) {
  const auto lower = [](char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return lower(a[i]) < lower(b[i]);
    }
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

const Table& findTable(const Catalogue& cat, const std::string& tablename) {
  // Every question names its table: a search in name order keeps a run over many tables from
  // scanning the whole catalogue per question. A catalogue built in another order (in memory)
  // still finds its tables by the scan.
  auto sorted = std::lower_bound(
      cat.tables.begin(), cat.tables.end(), tablename,
      [](const Table& t, const std::string& name) { return nameBefore(t.name, name); });
  if (sorted != cat.tables.end() && sorted->name == tablename) {
    return *sorted;
  }
  auto it = std::find_if(cat.tables.begin(), cat.tables.end(),
                         [&](const Table& t) { return t.name == tablename; });
  if (it == cat.tables.end()) {
    throw SourceError("数据库中没有表 [" + tablename + "]");
  }
  return *it;
}

std::vector<std::string> getInxArr(const Catalogue& cat, const std::string& tablename) {
  std::vector<std::string> names;
  for (const Index& index : findTable(cat, tablename).indexes) {
    if (names.empty() || names.back() != index.name) {
      names.push_back(index.name);
    }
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
  for (const Index& index : findTable(cat, tablename).indexes) {
    if (!index.primary_key) {
      continue;
    }
    for (const IndexColumn& column : index.columns) {
      if (column.name == columnName) {
        return index.name;
      }
    }
  }
  return "";
}

bool isForeignIndex(const Catalogue& cat, const std::string& tablename,
                    const std::string& IndexName) {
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
  for (const IndexColumn& column : index->columns) {
    if (column.name == columnName) {
      return column.descending ? "Desc" : "";
    }
  }
  throw SourceError("索引 " + IndexName + " 中没有列 " + columnName);
}

std::string GetAutoincrementCoulmnT(const Catalogue& cat, const std::string& tablename) {
  for (const Column& column : findTable(cat, tablename).columns) {
    if (column.auto_increment) {
      return column.name;
    }
  }
  return "";
}

std::int64_t GetIncrement(const Catalogue& cat, const std::string& tablename,
                          const std::string& columnName) {
  const Column* column = findColumn(findTable(cat, tablename), columnName);
  if (column == nullptr) {
    throw SourceError("表 [" + tablename + "] 中没有列 " + columnName);
  }
  return column->increment;
}

std::string GetColumnStr(const Catalogue& cat, const std::string& tablename) {
  std::string out;
  for (const Column& column : findTable(cat, tablename).columns) {
    if (!out.empty()) {
      out += ',';
    }
    out += bracket(column.name);
  }
  return out;
}

}  // namespace lumbrel
