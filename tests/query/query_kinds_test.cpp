/*
 * Loads the tables of a fixture Access file and replaces its query list with nine queries, one of
 * each QueryKind, written as Access stores them. The test then passes each query through
 * translateQuery and checks the object kind, body and problem it produces. A query that translates
 * must give an exact body and no problem. One that does not must give ObjectKind::None, an empty
 * body and a problem text containing a given fragment. Cases are paired with queries by position,
 * so the two lists must stay in the same order and be the same length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/translate.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"

namespace lumbrel::query {
namespace {

// queryTestV2000.mdb holds a query of every kind; their texts as Access writes them.
Catalogue everyKind() {
  // Only the tables come from the file; the query list is assigned wholesale next, so translation
  // sees the file's tables together with these exact texts.
  Catalogue c = openDB(testing::fixture("real/queryTestV2000.mdb")).catalogue;
  // Each entry is name, kind, SQL text and two further lists. Those lists are empty except for
  // UpdateQuery, whose pair matches its PARAMETERS clause, and UnionQuery, which carries the names
  // col1 and col2.
  c.queries = {
      {"AppendQuery",
       QueryKind::Append,
       "INSERT INTO Table3 ( col2, col2, col3 )\r\n"
       "SELECT [Table1].[col2], [Table2].[col2], [Table2].[col3]\r\n"
       "FROM Table3, Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1];\r\n",
       {},
       {}},
      {"CrosstabQuery",
       QueryKind::Crosstab,
       "TRANSFORM Count([Table2].[col2]) AS CountOfcol2\r\n"
       "SELECT Table2_1.col1, [Table2].[col3], Avg(Table2_1.col2) AS AvgOfcol2\r\n"
       "FROM (Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1]) INNER JOIN Table2 AS "
       "Table2_1 ON [Table2].[col1]=Table2_1.col3\r\n"
       "WHERE ((([Table1].[col1])>\"10\") And ((Table2_1.col1) Is Not Null) And "
       "((Avg(Table2_1.col2))>\"10\"))\r\n"
       "GROUP BY Table2_1.col1, [Table2].[col3]\r\n"
       "ORDER BY [Table2].[col3]\r\n"
       "PIVOT [Table1].[col1];\r\n",
       {},
       {}},
      {"DataDefinitionQuery",
       QueryKind::DataDefinition,
       "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);",
       {},
       {}},
      {"DeleteQuery",
       QueryKind::Delete,
       "DELETE Table1.col1, Table1.col2, Table1.col3\r\n"
       "FROM Table1\r\n"
       "WHERE (((Table1.col1)>\"blah\"));\r\n",
       {},
       {}},
      {"MakeTableQuery",
       QueryKind::MakeTable,
       "SELECT Max(Table2.col1) AS MaxOfcol1, Table2.col2, Table3.col2 INTO Table4\r\n"
       "FROM (Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col2) RIGHT JOIN Table3 ON "
       "Table1.col2 = Table3.col3\r\n"
       "GROUP BY Table2.col2, Table3.col2\r\n"
       "HAVING (((Max(Table2.col1))=\"buzz\") AND ((Table2.col2)<>\"blah\"));\r\n",
       {},
       {}},
      {"PassthroughQuery", QueryKind::PassThrough, "ALTER TABLE Table4 DROP COLUMN col5;", {}, {}},
      {"SelectQuery",
       QueryKind::Select,
       "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\n"
       "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON "
       "(Table3.col1 = Table2.col2) AND (Table3.col1 = Table2.col1)\r\n"
       "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\r\n"
       "ORDER BY Table2.col1;\r\n",
       {},
       {}},
      {"UnionQuery",
       QueryKind::Union,
       "Select Table1.col1, Table1.col2\r\n"
       "where Table1.col1 = \"foo\"\r\n"
       "UNION\r\n"
       "Select Table2.col1, Table2.col2\r\n"
       "UNION ALL Select Table3.col1, Table3.col2\r\n"
       "where Table3.col3 > \"blah\";\r\n",
       {},
       {"col1", "col2"}},
      {"UpdateQuery",
       QueryKind::Update,
       "PARAMETERS [User Name] Text ( 255 );\r\n"
       "UPDATE Table1 SET Table1.col1 = \"foo\", Table1.col2 = [Table2].[col3], [Table2].[col1] = "
       "[User Name]\r\n"
       "WHERE ((([Table2].[col1]) Is Not Null));\r\n",
       {{"User Name", "Text"}},
       {}},
  };
  return c;
}

// One expected outcome. For a translated query, body holds the exact text and problem is "". For a
// refused one, body is "" and problem is a substring that must appear in the reported problem.
struct KindCase {
  const char* name;
  ObjectKind kind;
  const char* body;     // when carried
  const char* problem;  // a part of the problem, when not
};

TEST(EveryKind, EachKindOfQueryBecomesItsObjectOrSaysWhyNot) {
  const Catalogue c = everyKind();
  // Kept in the same order as everyKind's queries, because the loop below pairs them by index.
  const std::vector<KindCase> cases = {
      // Jet would not fill one column twice; T-SQL refuses it.
      {"AppendQuery", ObjectKind::None, "", "col2"},
      {"CrosstabQuery", ObjectKind::None, "", "IN"},
      {"DataDefinitionQuery", ObjectKind::None, "", "CREATE"},
      // Jet deletes whole records whatever fields the DELETE names.
      {"DeleteQuery", ObjectKind::Procedure,
       "DELETE FROM [Table1]\r\nWHERE ([Table1].[col1] > N'blah')", ""},
      {"MakeTableQuery", ObjectKind::Procedure,
       "SELECT MAX([Table2].[col1]) AS [MaxOfcol1], [Table2].[col2] AS [Table2.col2], "
       "[Table3].[col2] AS [Table3.col2] INTO [Table4]\r\nFROM ([Table2] INNER JOIN [Table1] ON "
       "[Table2].[col1] = [Table1].[col2]) RIGHT JOIN [Table3] ON [Table1].[col2] = "
       "[Table3].[col3]\r\nGROUP BY [Table2].[col2], [Table3].[col2]\r\nHAVING "
       "((MAX([Table2].[col1]) = N'buzz') AND ([Table2].[col2] <> N'blah'))",
       ""},
      {"PassthroughQuery", ObjectKind::None, "", "pass-through"},
      {"SelectQuery", ObjectKind::View,
       "SELECT DISTINCT [Table1].*, [Table2].[col1] AS [Table2.col1], [Table2].[col2] AS "
       "[Table2.col2], [Table3].[col3] AS [Table3.col3]\r\nFROM ([Table1] LEFT JOIN [Table3] ON "
       "[Table1].[col1] = [Table3].[col1]) INNER JOIN [Table2] ON ([Table3].[col1] = "
       "[Table2].[col2]) AND ([Table3].[col1] = [Table2].[col1])\r\nWHERE ([Table2].[col2] = "
       "N'foo' OR [Table2].[col2] IN (N'buzz', N'bazz'))",
       ""},
      // Without FROM every name is a parameter, as Jet asks for them.
      {"UnionQuery", ObjectKind::Function,
       "SELECT @Table1_col1 AS [Expr1000], @Table1_col2 AS [Expr1001]\r\nWHERE @Table1_col1 = "
       "N'foo'\r\nUNION\r\nSELECT @Table2_col1, @Table2_col2\r\nUNION ALL\r\nSELECT @Table3_col1, "
       "@Table3_col2\r\nWHERE @Table3_col3 > N'blah'",
       ""},
      // [Table2].[col1] is no column of the query's table: Jet could not update it either.
      {"UpdateQuery", ObjectKind::None, "", "[Table2].[col1]"},
  };
  // A fatal assert, because the loop indexes c.queries with the cases' indices and would read past
  // the end if the counts differed.
  ASSERT_EQ(cases.size(), c.queries.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Translation t = translateQuery(c, c.queries[i]);
    // The reported problem is streamed with the name, so a wrong kind also shows why translation
    // refused or accepted the query.
    EXPECT_EQ(t.kind, cases[i].kind) << cases[i].name << ": " << t.problem;
    EXPECT_EQ(t.body, cases[i].body) << cases[i].name;
    // An empty fragment means the translation must report no problem at all. Any other fragment is
    // matched by find, e.g. "col2" for AppendQuery, which names col2 twice as an INSERT target.
    if (*cases[i].problem == '\0') {
      EXPECT_EQ(t.problem, "") << cases[i].name;
    } else {
      EXPECT_NE(t.problem.find(cases[i].problem), std::string::npos)
          << cases[i].name << ": " << t.problem;
    }
  }
}

}  // namespace
}  // namespace lumbrel::query
