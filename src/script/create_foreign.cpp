#include <string>
#include <unordered_map>
#include <vector>

#include "script/generator_text.h"
#include "script/generators.h"
#include "script/sql_text.h"

namespace lumbrel {
namespace {

// One relationship: its rows, one per column pair, in pair order.
struct Relationship {
  const ForeignKeyRow* first = nullptr;
  std::vector<const ForeignKeyRow*> pairs;
};

// Rows of the same referencing table and name form one relationship, in the order the first of
// them comes. Rows without a referenced key are no foreign key.
std::vector<Relationship> relationships(const Catalogue& cat) {
  std::vector<Relationship> out;
  // Position in `out` by referencing table and name (NUL cannot occur in a name).
  std::unordered_map<std::string, std::size_t> position;
  for (const ForeignKeyRow& row : cat.foreign_keys) {
    if (!row.pk_name) {
      continue;
    }
    auto [at, added] =
        position.try_emplace(row.fk_table + std::string(1, '\0') + row.fk_name, out.size());
    if (added) {
      out.push_back({&row, {}});
    }
    out[at->second].pairs.push_back(&row);
  }
  return out;
}

std::string columnList(const std::vector<const ForeignKeyRow*>& pairs,
                       std::string ForeignKeyRow::*column) {
  std::string list;
  for (const ForeignKeyRow* pair : pairs) {
    if (!list.empty()) {
      list += ",";
    }
    list += bracket(pair->*column);
  }
  return list;
}

}  // namespace

std::string CreatForeignSql(RunContext& ctx, ExecMode exec) {
  const std::string CRLF(kCrLf);
  std::string result;
  if (exec != ExecMode::Direct) {
    // Room for every statement, so that the text of many relationships is not copied as it grows;
    // measured on the rows alone, not the whole catalogue.
    std::size_t bytes = 0;
    for (const ForeignKeyRow& fk : ctx.catalogue.foreign_keys) {
      bytes += 192 + 2 * (fk.fk_table.size() + fk.fk_name.size() + fk.fk_column.size() +
                          fk.pk_table.size() + fk.pk_column.size());
    }
    result.reserve(bytes);
  }
  for (const Relationship& r : relationships(ctx.catalogue)) {
    const ForeignKeyRow& fk = *r.first;
    std::string statement =
        "ALTER TABLE " + bracket(fk.fk_table) + " Add CONSTRAINT " + bracket(fk.fk_name) +
        " FOREIGN KEY (" + columnList(r.pairs, &ForeignKeyRow::fk_column) + ") REFERENCES " +
        bracket(fk.pk_table) + " (" + columnList(r.pairs, &ForeignKeyRow::pk_column) + ") ";
    if (fk.update_rule == "CASCADE") {
      statement += "ON UPDATE CASCADE ";
    }
    if (fk.delete_rule == "CASCADE") {
      statement += "ON DELETE CASCADE ";
    }
    switch (exec) {
      case ExecMode::Script:
        // The separator closes whatever stands before; the driver closes the last statement.
        result += CRLF + " go";
        break;
      case ExecMode::Asp:
        statement = aspCall(literal(exec, statement));
        break;
      case ExecMode::Direct:
        directTarget(ctx).execute(statement);
        ctx.view.appendLog("创建外键 [dbo].[" + fk.fk_table + "] 上的外键 [" + fk.fk_name +
                           "] 完成" + CRLF);
        break;
    }
    result += CRLF + statement;
  }
  return result;
}

}  // namespace lumbrel
