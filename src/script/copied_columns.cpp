/*
 * Maps each column of a run's table to its position among the columns of the rows as read, taken
 * from the table of the same name in ctx.rows_catalogue when there is one.
 */
#include "script/copied_columns.h"

#include <algorithm>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"

namespace lumbrel {

const Table& readTable(const RunContext& ctx, const Table& table) {
  if (ctx.rows_catalogue != nullptr) {
    for (const Table& source : ctx.rows_catalogue->tables) {
      // Names match exactly, case included, and the first table of that name wins.
      if (source.name == table.name) {
        return source;
      }
    }
  }
  return table;
}

std::vector<std::size_t> columnPlaces(const Table& table, const Table& read) {
  std::vector<std::size_t> places;
  places.reserve(table.columns.size());
  for (const Column& column : table.columns) {
    const auto found = std::find_if(read.columns.begin(), read.columns.end(),
                                    [&column](const Column& c) { return c.name == column.name; });
    if (found == read.columns.end()) {
      throw LumbrelError("表 " + visibleText(bracket(table.name)) + " 的列 " +
                         visibleText(bracket(column.name)) + " 不在读取的行中");
    }
    // Read columns a,b,c and table columns c,a give the places {2,0}.
    places.push_back(static_cast<std::size_t>(found - read.columns.begin()));
  }
  return places;
}

}  // namespace lumbrel
