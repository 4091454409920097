/*
 * Finds catalogue objects whose names hold a control character and removes them. holdsControlNames
 * only asks, and stops at the first such name. leaveOutControlNames filters in a fixed order:
 * tables, then each remaining table's columns and indexes, then relationship rows grouped by
 * relationship, then queries. It collects one sentence per reported object and rebuilds the lookup
 * at the end.
 */
#include "script/hostile_names.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

// A query's definition may span lines, so CR, LF and tab pass here; any other control character
// makes the definition bad.
bool badDefinition(std::string_view definition) {
  return std::any_of(definition.begin(), definition.end(), [](char c) {
    return isControlChar(c) && c != '\r' && c != '\n' && c != '\t';
  });
}

bool badView(const View& view) {
  return hasControlChar(view.name) || badDefinition(view.definition) ||
         std::any_of(view.columns.begin(), view.columns.end(),
                     [](const std::string& c) { return hasControlChar(c); });
}

bool badIndex(const Index& index) {
  return hasControlChar(index.name) ||
         std::any_of(index.columns.begin(), index.columns.end(),
                     [](const IndexColumn& c) { return hasControlChar(c.name); });
}

// A relationship row is bad when any of its five names holds a control character.
bool badRow(const ForeignKeyRow& row) {
  return hasControlChar(row.fk_table) || hasControlChar(row.fk_name) ||
         hasControlChar(row.fk_column) || hasControlChar(row.pk_table) ||
         hasControlChar(row.pk_column);
}

// The name is shown with visible escapes, so a sentence for the user never carries the raw control
// character.
std::string shownTable(const std::string& name) {
  return "[dbo].[" + visibleText(name) + "]";
}

const char* const kControlNote = "的名称含控制字符(如换行符),";

void filterTables(Catalogue& cat, std::vector<std::string>& said) {
  std::erase_if(cat.tables, [&](const Table& t) {
    if (!hasControlChar(t.name)) {
      return false;
    }
    said.push_back("表 " + shownTable(t.name) + kControlNote + "已略过该表及其数据、索引和外键");
    return true;
  });
  for (Table& t : cat.tables) {
    std::erase_if(t.columns, [&](const Column& c) {
      if (!hasControlChar(c.name)) {
        return false;
      }
      said.push_back("表 " + shownTable(t.name) + " 的列 [" + visibleText(c.name) + "]" +
                     kControlNote + "已略过该列及用到它的索引和外键");
      return true;
    });
    // Columns were removed just above, but an index is judged on its own column names, so an index
    // using a removed column goes as well.
    std::erase_if(t.indexes, [&](const Index& i) {
      if (!badIndex(i)) {
        return false;
      }
      // An index that goes only because of a bad column gets no sentence of its own, since that
      // column was already reported.
      if (hasControlChar(i.name)) {
        said.push_back("表 " + shownTable(t.name) + " 的索引 [" + visibleText(i.name) + "]" +
                       kControlNote + "已略过该索引");
      }
      return true;
    });
  }
}

void filterForeignKeys(Catalogue& cat, std::vector<std::string>& said) {
  // A relationship goes whole when one of its rows cannot be written.
  std::vector<std::pair<std::string, std::string>> dropped;
  // Rows are grouped by (fk_table, fk_name). One bad row marks its whole relationship, so a
  // two-column relationship with one bad row loses both rows.
  for (const ForeignKeyRow& row : cat.foreign_keys) {
    if (badRow(row)) {
      dropped.emplace_back(row.fk_table, row.fk_name);
    }
  }
  std::erase_if(cat.foreign_keys, [&](const ForeignKeyRow& row) {
    return std::find(dropped.begin(), dropped.end(), std::pair(row.fk_table, row.fk_name)) !=
           dropped.end();
  });
  // Sorting and removing duplicates reports a relationship with several bad rows only once.
  std::sort(dropped.begin(), dropped.end());
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  for (const auto& [table, name] : dropped) {
    // A relationship of a table left out was said with the table.
    if (!hasControlChar(table)) {
      said.push_back("表 " + shownTable(table) + " 上的外键 [" + visibleText(name) +
                     "] 用到含控制字符的名称,已略过该外键");
    }
  }
}

}  // namespace

bool holdsControlNames(const Catalogue& cat) {
  for (const Table& t : cat.tables) {
    if (hasControlChar(t.name) ||
        std::any_of(t.columns.begin(), t.columns.end(),
                    [](const Column& c) { return hasControlChar(c.name); }) ||
        std::any_of(t.indexes.begin(), t.indexes.end(), badIndex)) {
      return true;
    }
  }
  return std::any_of(cat.foreign_keys.begin(), cat.foreign_keys.end(), badRow) ||
         std::any_of(cat.views.begin(), cat.views.end(), badView);
}

std::vector<std::string> leaveOutControlNames(Catalogue& cat) {
  std::vector<std::string> said;
  filterTables(cat, said);
  filterForeignKeys(cat, said);
  std::erase_if(cat.views, [&](const View& v) {
    if (!badView(v)) {
      return false;
    }
    said.push_back("查询 [" + visibleText(v.name) +
                   "] 的名称、结果列或定义含控制字符(如换行符),已略过该视图");
    return true;
  });
  // The lookup is emptied before indexCatalogue builds it anew from the filtered catalogue.
  cat.lookup = Catalogue::Lookup{};
  indexCatalogue(cat);
  return said;
}

}  // namespace lumbrel
