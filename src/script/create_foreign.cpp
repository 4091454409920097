#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/text_writer.h"
#include "script/generator_text.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

// One relationship: its rows, one per column pair, in pair order.
struct Relationship {
  const ForeignKeyRow* first = nullptr;
  std::vector<const ForeignKeyRow*> pairs;
};

// Rows of the same referencing table and name form one relationship, in the order the first of
// them comes. Rows without a referenced key are no foreign key.
std::vector<Relationship> relationships(const Catalogue& cat) {
  using Key = std::pair<std::string_view, std::string_view>;
  const auto keyOf = [](const ForeignKeyRow& row) { return Key{row.fk_table, row.fk_name}; };
  std::vector<Relationship> out;
  // While each relationship's key is above the last one's, every relationship is a new one; a
  // catalogue read from a file has them so. Only rows out of that order are looked up, by the
  // position in `out` of each key.
  bool ascending = true;
  std::map<Key, std::size_t> position;
  std::size_t last = 0;
  for (const ForeignKeyRow& row : cat.foreign_keys) {
    if (!row.pk_name) {
      continue;
    }
    const Key key = keyOf(row);
    if (!out.empty() && keyOf(*out[last].first) == key) {
      out[last].pairs.push_back(&row);
      continue;
    }
    if (ascending && (out.empty() || keyOf(*out[last].first) < key)) {
      last = out.size();
      out.push_back({&row, {&row}});
      continue;
    }
    if (ascending) {
      ascending = false;
      for (std::size_t i = 0; i < out.size(); ++i) {
        position.emplace(keyOf(*out[i].first), i);
      }
    }
    const auto [at, added] = position.try_emplace(key, out.size());
    if (added) {
      out.push_back({&row, {}});
    }
    last = at->second;
    out[last].pairs.push_back(&row);
  }
  return out;
}

void writeColumnList(TextWriter& out, const std::vector<const ForeignKeyRow*>& pairs,
                     std::string ForeignKeyRow::*column) {
  bool first = true;
  for (const ForeignKeyRow* pair : pairs) {
    if (!first) {
      out += ',';
    }
    first = false;
    out.bracketed(pair->*column);
  }
}

// The statement of one relationship, without the separators around it.
void writeForeignKey(TextWriter& out, const Relationship& r) {
  const ForeignKeyRow& fk = *r.first;
  out += "ALTER TABLE "sv;
  out.bracketed(fk.fk_table);
  out += " Add CONSTRAINT "sv;
  out.bracketed(fk.fk_name);
  out += " FOREIGN KEY ("sv;
  writeColumnList(out, r.pairs, &ForeignKeyRow::fk_column);
  out += ") REFERENCES "sv;
  out.bracketed(fk.pk_table);
  out += " ("sv;
  writeColumnList(out, r.pairs, &ForeignKeyRow::pk_column);
  out += ") "sv;
  if (fk.update_rule == "CASCADE") {
    out += "ON UPDATE CASCADE "sv;
  }
  if (fk.delete_rule == "CASCADE") {
    out += "ON DELETE CASCADE "sv;
  }
}

}  // namespace

std::string CreatForeignSql(RunContext& ctx, ExecMode exec) {
  TextWriter out;
  for (const Relationship& r : relationships(ctx.catalogue)) {
    const ForeignKeyRow& fk = *r.first;
    switch (exec) {
      case ExecMode::Script:
        // The separator closes whatever stands before; the driver closes the last statement.
        out += kGoLine;
        out += kCrLf;
        writeForeignKey(out, r);
        break;
      case ExecMode::Asp: {
        TextWriter statement;
        writeForeignKey(statement, r);
        out += kCrLf;
        out += aspCall(statement.view());
        break;
      }
      case ExecMode::Direct: {
        TextWriter statement;
        writeForeignKey(statement, r);
        const std::string sql = statement.take();
        executeLogged(ctx, sql,
                      "创建外键 [dbo].[" + fk.fk_table + "] 上的外键 [" + fk.fk_name + "] 完成");
        out += kCrLf;
        out += sql;
        break;
      }
    }
  }
  return out.take();
}

}  // namespace lumbrel
