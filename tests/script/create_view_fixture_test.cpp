/*
 * Runs the view generator over the .mdb fixture files opened through openDB and checks the shape
 * of its output without fixing every view text. Script output is split on its go separators and
 * Asp output on its line breaks. Each view must yield exactly one single-line statement in
 * catalogue order, and the Asp call must carry the same statement with its double quotes doubled.
 * A second test pins the rewritten text of two real queries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/quoting.h"
#include "script/generators.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

// Splits on every occurrence of separator, so n separators give n+1 parts. Text that starts with
// separator gives an empty first part, and an empty text gives one empty part.
std::vector<std::string> splitAt(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Queries are kept as written, and the context has no target connection. Only Script and Asp modes
// are used here, because Direct mode needs a connection.
std::string viewsOf(const Catalogue& cat, ExecMode exec) {
  RunSettings settings;
  settings.queries = QueryMode::AsWritten;
  testing::RecordingView view;
  RunContext ctx{cat, settings, view, nullptr, {}};
  return CreatViewSql(ctx, exec);
}

// Every stored select query of the file becomes one one-line statement, in catalogue order, in
// the script and in the page.
TEST(CreatViewSqlOnFixtures, OneStatementPerQuery) {
  for (const char* file :
       {"real/nwind.mdb", "real/queryTestV2000.mdb", "synthetic/edge.mdb", "real/emptyV2000.mdb"}) {
    SCOPED_TRACE(file);
    const Catalogue cat = openDB(testing::fixture(file)).catalogue;

    const std::string script = viewsOf(cat, ExecMode::Script);
    // A catalogue without views, such as emptyV2000, must give an empty script.
    if (cat.views.empty()) {
      EXPECT_EQ(script, "");
      continue;
    }
    // Each view is preceded by "\r\n go\r\n", so the first part is empty and the last statement
    // ends the text.
    std::vector<std::string> statements = splitAt(script, "\r\n go\r\n");
    ASSERT_EQ(statements.front(), "");
    statements.erase(statements.begin());
    ASSERT_EQ(statements.size(), cat.views.size());

    // Every call is preceded by "\r\n", so the split gives an empty first part plus one part per
    // view.
    const std::vector<std::string> calls = splitAt(viewsOf(cat, ExecMode::Asp), "\r\n");
    ASSERT_EQ(calls.size(), cat.views.size() + 1);
    for (std::size_t i = 0; i < cat.views.size(); ++i) {
      const std::string head = "Create view [dbo]." + bracket(cat.views[i].name) + " As select ";
      EXPECT_EQ(statements[i].substr(0, head.size()), head);
      // A line break inside a statement would break the one-line-per-call layout of the Asp page.
      EXPECT_EQ(statements[i].find_first_of("\r\n"), std::string::npos);
      EXPECT_EQ(calls[i + 1], "CONN.execute(\"" + doubleDoubleQuotes(statements[i]) + "\")");
    }
  }
}

TEST(CreatViewSqlOnFixtures, QueryTextsAreRewritten) {
  const Catalogue query = openDB(testing::fixture("real/queryTestV2000.mdb")).catalogue;
  EXPECT_EQ(viewsOf(query, ExecMode::Script),
            "\r\n go\r\nCreate view [dbo].[SelectQuery] As select distinct table1.*, table2.col1, "
            "table2.col2, table3.col3 from (table1 left join table3 on table1.col1 = table3.col1) "
            "inner join table2 on (table3.col1 = table2.col2) and (table3.col1 = table2.col1) "
            "where (((table2.col2)=\"foo\" or (table2.col2) in (\"buzz\",\"bazz\"))) order by "
            "table2.col1 ");

  // "Invoices.* FROM Invoices" over a result with two qualified CompanyName columns.
  const Catalogue nwind = openDB(testing::fixture("real/nwind.mdb")).catalogue;
  const std::string script = viewsOf(nwind, ExecMode::Script);
  const std::string filter = "Create view [dbo].[Invoices Filter] As select distinctrow invoices.";
  const std::size_t at = script.find(filter);
  ASSERT_NE(at, std::string::npos);
  // The statement runs to the next CRLF. When it is the last one, find returns npos and substr
  // takes the rest of the script.
  const std::string statement = script.substr(at, script.find("\r\n", at) - at);
  EXPECT_NE(statement.find(",[customers].[companyname] as customers_companyname,"),
            std::string::npos);
  EXPECT_NE(statement.find(",[shippers].[companyname] as shippers_companyname,"),
            std::string::npos);
  EXPECT_NE(
      statement.find(
          ",[freight] from invoices where (((invoices.orderid)=[Forms]![Orders]![OrderID])) "),
      std::string::npos);
}

}  // namespace
}  // namespace lumbrel
