#include <string>
#include <string_view>

#include "common/quoting.h"
#include "common/text_writer.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

const Index* findIndex(const Table& table, const std::string& IndexName) {
  for (const Index& index : table.indexes) {
    if (index.name == IndexName) {
      return &index;
    }
  }
  return nullptr;
}

// Whether the index sorts the column descending, by the first of its columns of that name, as
// GetInxDesc answers.
bool descending(const Index& index, const std::string& columnName) {
  for (const IndexColumn& column : index.columns) {
    if (column.name == columnName) {
      return column.descending;
    }
  }
  return false;
}

// The statements of the table's indexes, each after a line break.
void writeIndexes(RunContext& ctx, const Table* table, const std::string& tablename, ExecMode exec,
                  TextWriter& out) {
  const std::string CRLF(kCrLf);
  // Kept from one index to the next, so that each does not set its own memory aside.
  std::string statement;
  std::string shown;
  // The table's questions (getInxArr, isPrimaryKey, isUnique, GetInxDesc) answered from the table
  // at hand: the names in order without repeats, each standing for the first index of its name.
  const std::string* previous = nullptr;
  for (const Index& named : table->indexes) {
    if (previous != nullptr && *previous == named.name) {
      continue;
    }
    previous = &named.name;
    const std::string& N = named.name;
    // The index behind a relationship comes with its foreign key.
    if (isForeignIndex(ctx.catalogue, tablename, N)) {
      continue;
    }
    const Index* index = findIndex(*table, N);
    if (index == nullptr || index->columns.empty()) {
      reportProblem(ctx, "表 [dbo].[" + tablename + "] 的索引 [" + N + "] 没有列,已跳过");
      continue;
    }
    // Written piece by piece in place: a large file has thousands of indexes.
    statement.clear();
    {
      TextWriter w(statement,
                   96 + 2 * tablename.size() + 2 * N.size() + 24 * index->columns.size());
      const auto writeColumns = [&] {
        bool first = true;
        for (const IndexColumn& column : index->columns) {
          if (!first) {
            w += ',';
          }
          first = false;
          w.bracketed(column.name);
          w += ' ';
          if (descending(*index, column.name)) {
            w += "Desc"sv;
          }
        }
      };
      if (index->primary_key) {
        // Named after the table, whatever the source calls its key.
        w += " Alter TABLE [dbo]."sv;
        w.bracketed(tablename);
        w += " WITH NOCHECK ADD CONSTRAINT "sv;
        w.bracketed("PK_" + tablename);
        w += " Primary Key Clustered ("sv;
        writeColumns();
        w += ")  ON [Primary] "sv;
      } else {
        w += "CREATE "sv;
        if (index->unique) {
          w += "Unique "sv;
        }
        w += "INDEX "sv;
        w.bracketed(N);
        w += " on [dbo]."sv;
        w.bracketed(tablename);
        w += '(';
        writeColumns();
        w += ") ON [Primary]"sv;
      }
      if (exec == ExecMode::Script) {
        w += kCrLf;
        w += " go"sv;
      }
    }

    shown.clear();
    shown += "创建索引 [dbo].[";
    shown += N;
    shown += ']';
    switch (exec) {
      case ExecMode::Script:
        shown += "的Sql脚本";
        ctx.view.setStatus(shown);
        break;
      case ExecMode::Asp:
        ctx.view.setStatus(shown + "的Asp脚本");
        statement = aspCall(literal(exec, statement));
        break;
      case ExecMode::Direct:
        ctx.view.setStatus(shown + " ");
        directTarget(ctx).execute(statement);
        ctx.view.appendLog(shown + " " + " 完成" + CRLF);
        break;
    }
    out += kCrLf;
    out += statement;
  }
}

}  // namespace

std::string CreatIndexSql(RunContext& ctx, const std::string& tablename, ExecMode exec) {
  const Table* table = lookupTable(ctx.catalogue, tablename);
  if (table == nullptr) {
    return "";
  }
  std::string result;
  {
    TextWriter out(result, 192 * table->indexes.size());
    writeIndexes(ctx, table, tablename, exec, out);
  }
  return result;
}

}  // namespace lumbrel
