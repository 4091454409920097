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

void appendColumnList(std::string& out, const std::vector<const ForeignKeyRow*>& pairs,
                      std::string ForeignKeyRow::*column) {
  bool first = true;
  for (const ForeignKeyRow* pair : pairs) {
    if (!first) {
      out += ',';
    }
    first = false;
    appendBracket(out, pair->*column);
  }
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
    std::string statement;
    statement.reserve(96 + 2 * (fk.fk_table.size() + fk.fk_name.size() + fk.pk_table.size()) +
                      24 * r.pairs.size());
    statement += "ALTER TABLE ";
    appendBracket(statement, fk.fk_table);
    statement += " Add CONSTRAINT ";
    appendBracket(statement, fk.fk_name);
    statement += " FOREIGN KEY (";
    appendColumnList(statement, r.pairs, &ForeignKeyRow::fk_column);
    statement += ") REFERENCES ";
    appendBracket(statement, fk.pk_table);
    statement += " (";
    appendColumnList(statement, r.pairs, &ForeignKeyRow::pk_column);
    statement += ") ";
    if (fk.update_rule == "CASCADE") {
      statement += "ON UPDATE CASCADE ";
    }
    if (fk.delete_rule == "CASCADE") {
      statement += "ON DELETE CASCADE ";
    }
    switch (exec) {
      case ExecMode::Script:
        // The separator closes whatever stands before; the driver closes the last statement.
        result += CRLF;
        result += " go";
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
    result += CRLF;
    result += statement;
  }
  return result;
}

}  // namespace lumbrel
