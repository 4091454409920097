/*
 * Runs the table, index, data-copy and foreign-key generators over whole fixture files opened with
 * openDB, in script and page modes, and checks the statements they write and what they log.
 * generate gives every call the same context, with no target connection, so the text of each
 * generator can be counted or searched on its own. One test counts statements per table across
 * every fixture, and the others look for exact lines that edge.mdb, nwind.mdb and testV2000.mdb
 * should produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/generators.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

// The search restarts one byte after each hit, so overlapping hits are all counted: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// What the four generators of this folder write for a whole file, and what they reported.
struct Generated {
  std::string tables;
  std::string indexes;
  std::string data;
  std::string foreign;
  std::string log;
};

// Table and index statements are joined table by table in catalogue order; the data copy and the
// foreign keys are each made once for the whole catalogue. The log is read after all four calls,
// so it holds what any of them reported.
Generated generate(const Catalogue& cat, ExecMode exec) {
  RunSettings settings;
  testing::RecordingView view;
  RunContext ctx{cat, settings, view, nullptr, {}};
  Generated g;
  for (const Table& t : cat.tables) {
    g.tables += CreatTableSql(ctx, t.name, exec);
    g.indexes += CreatIndexSql(ctx, t.name, exec);
  }
  g.data = CreateOpenDataSource(ctx, "C:\\data\\source.mdb", exec);
  g.foreign = CreatForeignSql(ctx, exec);
  g.log = view.log();
  return g;
}

// Every table of every file gets its statement and its data copy, and nothing needs reporting
// but the dates before 1753 of DateTestDatabase.mdb, one in each of its three Date/Time columns.
TEST(GeneratorsOnFixtures, EveryTableWithoutProblems) {
  // Each file is opened once and generated in both modes from the same catalogue.
  for (const char* file :
       {"real/nwind.mdb", "real/testV1997.mdb", "real/testV2000.mdb", "real/indexTestV2000.mdb",
        "real/compIndexTestV2000.mdb", "real/fixedNumericTestV2000.mdb", "real/delColTestV2000.mdb",
        "real/DateTestDatabase.mdb", "real/emptyV2000.mdb", "synthetic/edge.mdb"}) {
    SCOPED_TRACE(file);
    const SourceConnection source = openDB(testing::fixture(file));
    for (ExecMode exec : {ExecMode::Script, ExecMode::Asp}) {
      const Generated g = generate(source.catalogue, exec);
      // Only DateTestDatabase.mdb may log, three lines, and the next check requires every line to
      // be a report of one date before 1753.
      EXPECT_EQ(count(g.log, "\r\n"), std::string(file) == "real/DateTestDatabase.mdb" ? 3U : 0U)
          << g.log;
      EXPECT_EQ(count(g.log, "1 个早于 1753 年的日期"), count(g.log, "\r\n"));
      const std::size_t tables = source.catalogue.tables.size();
      EXPECT_EQ(count(g.tables, "CREATE TABLE [dbo]."), tables);
      EXPECT_EQ(count(g.data, "INSERT INTO [dbo]."), tables);
      // A table with an identity column has its insert wrapped in two SET IDENTITY_INSERT
      // statements, one switching it on and one off, so that count is twice the number of identity
      // columns written.
      EXPECT_EQ(count(g.data, "SET IDENTITY_INSERT"), 2 * count(g.tables, " IDENTITY (1,"));
      if (exec == ExecMode::Script) {
        // In the script each CREATE TABLE ends in its own go batch; in the page each is one
        // CONN.execute call, and the data copy names the source path with its quotes doubled for
        // the page literal.
        EXPECT_EQ(count(g.tables, "\r\n go"), tables);
      } else {
        EXPECT_EQ(count(g.tables, "CONN.execute(\""), tables);
        EXPECT_EQ(count(g.data, "Data Source=\"\"C:\\data\\source.mdb\"\"')"), tables);
      }
    }
  }
}

TEST(GeneratorsOnFixtures, EdgeFileTypesDefaultsAndKeys) {
  const SourceConnection source = openDB(testing::fixture("synthetic/edge.mdb"));
  const Generated g = generate(source.catalogue, ExecMode::Script);
  // Each line is one column as CREATE TABLE writes it: the type, any translated default, and
  // nullability, with " ," after every column but the last.
  for (const char* line : {
           "   [cBinary] varbinary(16) null ,",
           "   [cOle] image null ,",
           "   [cGuid] uniqueidentifier null ,",
           "   [cNumeric] decimal(18,4) null ",
           "   [bMinus1] bit Default (1) not null ,",
           "   [bNo] bit Default (0) not null ,",
           "   [dLiteral] datetime Default ('20000101') null ,",
           "   [dNowSpace] datetime Default (getdate()) null ,",
           "   [binFF] varbinary(4) Default (0xFF) null ,",
           "   [tEmpty] nvarchar(20) Default ('') null ,",
           "   [tEscQuote] nvarchar(20) Default ('a\"b') null ,",
           "   [Customer] nvarchar(50) Default ('new') null ,",
           "   [b] nvarchar(10) not null ,",
           "CREATE TABLE [dbo].[o'brien] (",
           "CREATE TABLE [dbo].[pipe|name] (",
       }) {
    EXPECT_NE(g.tables.find(line), std::string::npos) << line;
  }
  EXPECT_NE(g.indexes.find("CONSTRAINT [PK_CompositePK] Primary Key Clustered ([a] ,[b] )"),
            std::string::npos);
  EXPECT_NE(g.indexes.find("CREATE Unique INDEX [CustIdx] on [dbo].[Orders]([Customer] ,"
                           "[Created] Desc) ON [Primary]"),
            std::string::npos);
  // The relationship over two pairs is one constraint; the unenforced one is none.
  EXPECT_NE(g.foreign.find("ALTER TABLE [Child2] Add CONSTRAINT [CompositeRel] FOREIGN KEY "
                           "([x],[y]) REFERENCES [CompositePK] ([a],[b]) ON UPDATE CASCADE ON "
                           "DELETE CASCADE "),
            std::string::npos);
  // Only two relationships become constraints: the composite one and one other, while the
  // unenforced LooseRel is left out entirely.
  EXPECT_EQ(count(g.foreign, "ALTER TABLE"), 2u);
  EXPECT_EQ(g.foreign.find("LooseRel"), std::string::npos);
  // A table whose only column is an OLE object still gets its data copy statement.
  EXPECT_NE(g.data.find("INSERT INTO [dbo].[OnlyOle] ([pic]) "), std::string::npos);
}

TEST(GeneratorsOnFixtures, NorthwindRelationshipsAndGuidDefaults) {
  const Generated nwind =
      generate(openDB(testing::fixture("real/nwind.mdb")).catalogue, ExecMode::Script);
  // Northwind's seven relationships each give one ALTER TABLE in its own go batch.
  EXPECT_EQ(count(nwind.foreign, "ALTER TABLE"), 7u);
  EXPECT_EQ(count(nwind.foreign, "\r\n go\r\n"), 7u);
  EXPECT_NE(nwind.foreign.find("ALTER TABLE [Order Details] Add CONSTRAINT [OrdersOrder Details] "
                               "FOREIGN KEY ([OrderID]) REFERENCES [Orders] ([OrderID]) ON DELETE "
                               "CASCADE "),
            std::string::npos);
  // A table name outside ASCII is kept as it is, and the last column of a table ends without a
  // comma.
  EXPECT_NE(nwind.tables.find("CREATE TABLE [dbo].[Umsätze] ("), std::string::npos);
  EXPECT_NE(nwind.tables.find("   [Picture] image null \r\n"), std::string::npos);

  const Generated test2000 =
      generate(openDB(testing::fixture("real/testV2000.mdb")).catalogue, ExecMode::Script);
  // A GUID column whose Access default is GenGUID() gets newid() as its server default.
  EXPECT_NE(test2000.tables.find("uniqueidentifier Default (newid()) not null "),
            std::string::npos);
}

}  // namespace
}  // namespace lumbrel
