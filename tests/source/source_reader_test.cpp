/*
 * Reads Access fixture files through openDB and checks the Catalogue built from them against facts
 * known from those files: tables, column types and flags, indexes, foreign keys with their rules,
 * and views with their SQL and columns. catalogueOf keeps each fixture's catalogue in a static
 * map, so all tests of a run share one reading of each file. The helpers column, index and view
 * search it by exact name and throw std::runtime_error when nothing matches. Index and key
 * questions go through the schema_questions functions, so those lookups are also tested on real
 * files. The last test covers the connection string and closeDB.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "source/schema_questions.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

using testing::fixture;

// Each fixture is read once for the whole suite.
const Catalogue& catalogueOf(const std::string& relative) {
  // Lives for the whole test run; the references handed out stay valid, because std::map does not
  // move its elements when others are inserted.
  static std::map<std::string, Catalogue> read;
  auto it = read.find(relative);
  if (it == read.end()) {
    // Only the first request for a path opens the file; the map stores the catalogue of the
    // connection that openDB returns.
    it = read.emplace(relative, openDB(fixture(relative)).catalogue).first;
  }
  return it->second;
}

// edge.mdb is a synthetic Jet 4 file with one table for each awkward case the tests below check.
const Catalogue& edge() {
  return catalogueOf("synthetic/edge.mdb");
}
// nwind.mdb is a real Jet 3 file with views and seven foreign key rows.
const Catalogue& nwind() {
  return catalogueOf("real/nwind.mdb");
}

// findTable throws SourceError for an unknown table; after that the column must match exactly, or
// std::runtime_error is thrown.
const Column& column(const Catalogue& cat, const std::string& table, const std::string& name) {
  const Table& t = findTable(cat, table);
  auto it = std::find_if(t.columns.begin(), t.columns.end(),
                         [&](const Column& c) { return c.name == name; });
  if (it == t.columns.end()) {
    throw std::runtime_error("no column " + name);
  }
  return *it;
}

// Same search as column, over the table's indexes.
const Index& index(const Catalogue& cat, const std::string& table, const std::string& name) {
  const Table& t = findTable(cat, table);
  auto it = std::find_if(t.indexes.begin(), t.indexes.end(),
                         [&](const Index& i) { return i.name == name; });
  if (it == t.indexes.end()) {
    throw std::runtime_error("no index " + name);
  }
  return *it;
}

// Keeps the catalogue's own order, so comparing the list also checks the order of the tables.
std::vector<std::string> tableNames(const Catalogue& cat) {
  std::vector<std::string> names;
  for (const Table& t : cat.tables) {
    names.push_back(t.name);
  }
  return names;
}

TEST(SourceReader, UserTablesInNameOrderWithoutSystemTables) {
  // The order ignores letter case: o'brien sorts among the O names and before OnlyAuto, and
  // pipe|name comes after Orders. System tables are left out.
  EXPECT_EQ(tableNames(edge()),
            (std::vector<std::string>{"AllTypes", "Child2", "CompositePK", "Customers", "Defaults",
                                      "Loose", "My Table", "o'brien", "OnlyAuto", "OnlyOle",
                                      "Orders", "pipe|name", "客户"}));
  EXPECT_EQ(tableNames(nwind()),
            (std::vector<std::string>{"Categories", "Customers", "Employees", "Order Details",
                                      "Orders", "Products", "Shippers", "Suppliers", "Umsätze"}));
  // A file with no user tables gives an empty list rather than an error, in both the synthetic and
  // the real empty file.
  EXPECT_TRUE(catalogueOf("synthetic/empty2000.mdb").tables.empty());
  EXPECT_TRUE(catalogueOf("real/emptyV2000.mdb").tables.empty());
  EXPECT_EQ(edge().format, SourceFormat::Jet4);
  EXPECT_EQ(nwind().format, SourceFormat::Jet3);
}

// Expected type facts for one column; zero or false where the type has no such fact.
struct TypeCase {
  const char* column;
  std::uint16_t data_type;
  std::int64_t max_length;
  bool long_binary;
  int precision;
  int scale;
};

TEST(SourceReader, ColumnTypesOfEveryKind) {
  // Listed in the table's column order, so case i must be column i with ordinal i + 1. cBinary and
  // cOle share kBinary and differ only in length and long_binary; cText and cMemo differ only in
  // length, 255 against 0.
  const TypeCase cases[] = {
      {"id", oledb::kInteger, 0, false, 0, 0},
      {"cBoolean", oledb::kBoolean, 0, false, 0, 0},
      {"cByte", oledb::kUnsignedTinyInt, 0, false, 0, 0},
      {"cInt", oledb::kSmallInt, 0, false, 0, 0},
      {"cLong", oledb::kInteger, 0, false, 0, 0},
      {"cMoney", oledb::kCurrency, 0, false, 0, 0},
      {"cFloat", oledb::kSingle, 0, false, 0, 0},
      {"cDouble", oledb::kDouble, 0, false, 0, 0},
      {"cDateTime", oledb::kDate, 0, false, 0, 0},
      {"cBinary", oledb::kBinary, 16, false, 0, 0},
      {"cText", oledb::kWChar, 255, false, 0, 0},
      {"cOle", oledb::kBinary, 0, true, 0, 0},
      {"cMemo", oledb::kWChar, 0, false, 0, 0},
      {"cGuid", oledb::kGuid, 0, false, 0, 0},
      {"cNumeric", oledb::kNumeric, 0, false, 18, 4},
  };
  const Table& table = findTable(edge(), "AllTypes");
  // Exactly one case per column, so a column added to the fixture fails here first.
  ASSERT_EQ(table.columns.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TypeCase& want = cases[i];
    SCOPED_TRACE(want.column);
    const Column& c = table.columns[i];
    EXPECT_EQ(c.name, want.column);
    EXPECT_EQ(c.ordinal, static_cast<int>(i) + 1);
    EXPECT_EQ(c.data_type, want.data_type);
    EXPECT_EQ(c.max_length, want.max_length);
    EXPECT_EQ(c.long_binary, want.long_binary);
    EXPECT_EQ(c.precision, want.precision);
    EXPECT_EQ(c.scale, want.scale);
  }
}

TEST(SourceReader, TextLengthsAreCharactersInJet3AndJet4) {
  EXPECT_EQ(column(nwind(), "Customers", "CompanyName").max_length, 40);  // Jet 3
  EXPECT_EQ(column(edge(), "Customers", "Name").max_length, 50);          // Jet 4
  // Table2.data reads 50 from both the 1997 and the 2000 file of indexTest, so the file format
  // does not change the length that is reported.
  EXPECT_EQ(column(catalogueOf("real/indexTestV1997.mdb"), "Table2", "data").max_length, 50);
  EXPECT_EQ(column(catalogueOf("real/indexTestV2000.mdb"), "Table2", "data").max_length, 50);
  EXPECT_EQ(column(edge(), "Orders", "Notes").max_length, 0);  // memo
}

TEST(SourceReader, DefaultsAsStored) {
  // Defaults come back exactly as stored: letter case, inner spaces, both kinds of quotes and
  // doubled quotes are kept, and Yes, TRUE, on and Now () are not translated.
  const std::pair<const char*, const char*> cases[] = {
      {"bYes", "Yes"},         {"bNo", "No"},
      {"bMinus1", "-1"},       {"bOn", "on"},
      {"bTrue", "TRUE"},       {"dLiteral", "#1/1/2000#"},
      {"dNowUpper", "NOW()"},  {"dDate", "Date()"},
      {"dNowSpace", "Now ()"}, {"binFF", "FF"},
      {"tEmpty", "\"\""},      {"tEscQuote", "\"a\"\"b\""},
      {"tSingle", "'x'"},      {"tSingleInDouble", "\"'y'\""},
      {"nZero", "0"},          {"nThreeHalf", "3.5"},
  };
  for (const auto& [name, stored] : cases) {
    SCOPED_TRACE(name);
    // default_text is an optional; a stored default compares equal to an engaged optional of the
    // same text.
    EXPECT_EQ(column(edge(), "Defaults", name).default_text, std::optional<std::string>(stored));
  }
  EXPECT_EQ(column(edge(), "Orders", "Customer").default_text, "\"new\"");
  EXPECT_EQ(column(edge(), "Orders", "Created").default_text, "Now()");
  // No default at all is nullopt, which differs from tEmpty, whose stored default is the two-quote
  // literal.
  EXPECT_FALSE(column(edge(), "Orders", "Notes").default_text.has_value());
}

TEST(SourceReader, NullabilityFollowsRequired) {
  // Required columns are not nullable and the others are, in the Jet 4 file and in the Jet 3 one.
  EXPECT_FALSE(column(edge(), "Customers", "Name").nullable);
  EXPECT_TRUE(column(edge(), "Customers", "City").nullable);
  EXPECT_FALSE(column(edge(), "Orders", "Amount").nullable);
  EXPECT_TRUE(column(edge(), "Orders", "Customer").nullable);
  EXPECT_FALSE(column(nwind(), "Customers", "CompanyName").nullable);
}

TEST(SourceReader, AutoIncrementColumns) {
  EXPECT_EQ(GetAutoincrementCoulmnT(edge(), "OnlyAuto"), "id");
  EXPECT_EQ(GetAutoincrementCoulmnT(edge(), "Orders"), "OrderID");
  // CompositePK has no auto-increment column, so the answer is the empty string.
  EXPECT_EQ(GetAutoincrementCoulmnT(edge(), "CompositePK"), "");
  EXPECT_EQ(GetIncrement(edge(), "Orders", "OrderID"), 1);
  // A GUID column is not counted as auto-increment.
  EXPECT_FALSE(column(edge(), "AllTypes", "cGuid").auto_increment);
}

TEST(SourceReader, ColumnsOfATableWithDeletedColumnsAreNumberedWithoutGaps) {
  // Table1 had columns deleted; its four remaining columns still get ordinals 1 to 4 with no gaps.
  const Table& table = findTable(catalogueOf("real/delColTestV2000.mdb"), "Table1");
  std::vector<std::pair<std::string, int>> got;
  for (const Column& c : table.columns) {
    got.emplace_back(c.name, c.ordinal);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"id", 1}, {"id2", 2}, {"data", 3}, {"data2", 4}}));
}

TEST(SourceReader, IndexesWithRelationshipIndexesAndDirections) {
  // The relationship index CustomersOrders is listed alongside the ordinary indexes.
  EXPECT_EQ(getInxArr(edge(), "Orders"),
            (std::vector<std::string>{"CustIdx", "CustomersOrders", "PrimaryKey"}));
  // The referenced side's internal ".rB" entry is not listed.
  EXPECT_EQ(getInxArr(edge(), "Customers"), (std::vector<std::string>{"PrimaryKey"}));
  EXPECT_TRUE(getInxArr(edge(), "OnlyAuto").empty());

  const Index& cust = index(edge(), "Orders", "CustIdx");
  EXPECT_TRUE(cust.unique);
  EXPECT_FALSE(cust.primary_key);
  // CustIdx is ascending on Customer, which answers the empty string, and descending on Created,
  // which answers Desc.
  EXPECT_EQ(GetInxDesc(edge(), "Orders", "CustIdx", "Customer"), "");
  EXPECT_EQ(GetInxDesc(edge(), "Orders", "CustIdx", "Created"), "Desc");

  const Index& rel = index(edge(), "Orders", "CustomersOrders");
  EXPECT_TRUE(rel.foreign_key);
  ASSERT_EQ(rel.columns.size(), 1u);
  EXPECT_EQ(rel.columns[0].name, "CustomerID");
  EXPECT_TRUE(isForeignIndex(edge(), "Orders", "CustomersOrders"));

  // A relationship over two columns keeps them in the order x, y.
  const Index& composite = index(edge(), "Child2", "CompositeRel");
  ASSERT_EQ(composite.columns.size(), 2u);
  EXPECT_EQ(composite.columns[0].name, "x");
  EXPECT_EQ(composite.columns[1].name, "y");

  // A primary key need not be named PrimaryKey: pk_custom covers a and b but not c.
  EXPECT_TRUE(isPrimaryKey(edge(), "CompositePK", "pk_custom"));
  EXPECT_EQ(getPrimaryKey(edge(), "CompositePK", "b"), "pk_custom");
  EXPECT_EQ(getPrimaryKey(edge(), "CompositePK", "c"), "");
}

TEST(SourceReader, ForeignKeyRowsWithRules) {
  // One row for each pair of referencing and referenced columns, so the two-column CompositeRel
  // gives two rows, x to a and y to b, each with the relationship's rules and the name of the
  // referenced key.
  const std::vector<ForeignKeyRow> want = {
      {"Child2", "CompositeRel", "x", "CompositePK", "a", "CASCADE", "CASCADE", "pk_custom"},
      {"Child2", "CompositeRel", "y", "CompositePK", "b", "CASCADE", "CASCADE", "pk_custom"},
      {"Orders", "CustomersOrders", "CustomerID", "Customers", "ID", "CASCADE", "NO ACTION",
       "PrimaryKey"},
  };
  const auto& got = edge().foreign_keys;
  ASSERT_EQ(got.size(), want.size());  // LooseRel is not enforced: no foreign key
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].fk_table, want[i].fk_table);
    EXPECT_EQ(got[i].fk_name, want[i].fk_name);
    EXPECT_EQ(got[i].fk_column, want[i].fk_column);
    EXPECT_EQ(got[i].pk_table, want[i].pk_table);
    EXPECT_EQ(got[i].pk_column, want[i].pk_column);
    EXPECT_EQ(got[i].update_rule, want[i].update_rule);
    EXPECT_EQ(got[i].delete_rule, want[i].delete_rule);
    EXPECT_EQ(got[i].pk_name, want[i].pk_name);
  }
  const auto& nw = nwind().foreign_keys;
  // nwind gives seven foreign key rows; the Orders to Order Details one cascades deletes but not
  // updates.
  EXPECT_EQ(nw.size(), 7u);
  auto od = std::find_if(nw.begin(), nw.end(),
                         [](const ForeignKeyRow& r) { return r.fk_name == "OrdersOrder Details"; });
  ASSERT_NE(od, nw.end());
  EXPECT_EQ(od->update_rule, "NO ACTION");
  EXPECT_EQ(od->delete_rule, "CASCADE");
}

TEST(SourceReader, AwkwardNamesAreAnsweredLikeAnyOther) {
  // Quotes, pipes and non-Latin names are put in brackets unchanged, with no further escaping.
  EXPECT_EQ(GetColumnStr(edge(), "o'brien"), "[id],[it's]");
  EXPECT_EQ(GetColumnStr(edge(), "pipe|name"), "[id],[x|y]");
  EXPECT_EQ(GetColumnStr(edge(), "客户"), "[编号],[名称]");
  // OLE objects are copied into image columns.
  EXPECT_EQ(GetColumnStr(edge(), "OnlyOle"), "[pic]");
}

std::vector<std::string> viewNames(const Catalogue& cat) {
  std::vector<std::string> names;
  for (const View& v : cat.views) {
    names.push_back(v.name);
  }
  return names;
}

// Exact name match over the catalogue's views; std::runtime_error when there is none, which fails
// the calling test.
const View& view(const Catalogue& cat, const std::string& name) {
  auto it = std::find_if(cat.views.begin(), cat.views.end(),
                         [&](const View& v) { return v.name == name; });
  if (it == cat.views.end()) {
    throw std::runtime_error("no view " + name);
  }
  return *it;
}

TEST(SourceReader, ViewsAreTheSelectQueriesWithoutParameters) {
  // One query of every kind: only the select query is a view.
  const Catalogue& kinds = catalogueOf("real/queryTestV2000.mdb");
  EXPECT_EQ(viewNames(kinds), (std::vector<std::string>{"SelectQuery"}));

  const std::vector<std::string> names = viewNames(nwind());
  // Views come sorted by name, ignoring ASCII case; the comparator takes both names by value, so
  // it lowers copies and leaves the list as it is.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](std::string a, std::string b) {
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    return a < b;
  }));
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("Invoices"));
  EXPECT_FALSE(has("Employee Sales by Country"));        // parameters
  EXPECT_FALSE(has("Customers and Suppliers by City"));  // union
  EXPECT_FALSE(has("Quarterly Orders by Product"));      // crosstab
  // edge.mdb has no views.
  EXPECT_TRUE(edge().views.empty());
}

TEST(SourceReader, ViewDefinitionsAsJetWritesThem) {
  // Definitions keep Jet's own text: CRLF after each clause, the closing semicolon, double-quoted
  // strings, and keywords such as Or, In and DISTINCTROW written as stored.
  EXPECT_EQ(view(catalogueOf("real/queryTestV2000.mdb"), "SelectQuery").definition,
            "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\n"
            "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON "
            "(Table3.col1 = Table2.col2) AND (Table3.col1 = Table2.col1)\r\n"
            "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\r\n"
            "ORDER BY Table2.col1;\r\n");
  EXPECT_EQ(view(nwind(), "Ten Most Expensive Products").definition,
            "SELECT DISTINCTROW TOP 10 Products.ProductName AS TenMostExpensiveProducts, "
            "Products.UnitPrice\r\n"
            "FROM Products\r\n"
            "ORDER BY Products.UnitPrice DESC;\r\n");
  EXPECT_EQ(view(nwind(), "Current Product List").definition,
            "SELECT [Product List].ProductID, [Product List].ProductName\r\n"
            "FROM Products AS [Product List]\r\n"
            "WHERE ((([Product List].Discontinued)=No))\r\n"
            "ORDER BY [Product List].ProductName;\r\n");
  const std::string invoices = view(nwind(), "Invoices").definition;
  // Only the FROM clause of Invoices is looked for, with its nested joins and the line ends before
  // and after it.
  EXPECT_NE(invoices.find("\r\nFROM Shippers INNER JOIN (Products INNER JOIN ((Employees INNER "
                          "JOIN (Customers INNER JOIN Orders ON Customers.CustomerID = "
                          "Orders.CustomerID) ON Employees.EmployeeID = Orders.EmployeeID) INNER "
                          "JOIN [Order Details] ON Orders.OrderID = [Order Details].OrderID) ON "
                          "Products.ProductID = [Order Details].ProductID) ON Shippers.ShipperID = "
                          "Orders.ShipVia;\r\n"),
            std::string::npos)
      << invoices;
}

TEST(SourceReader, ViewColumnsAreQualifiedWhereNamesMeet) {
  // Table1.* is spread into Table1's three columns. A name is qualified with its table where more
  // than one table supplies that name.
  EXPECT_EQ(view(catalogueOf("real/queryTestV2000.mdb"), "SelectQuery").columns,
            (std::vector<std::string>{"Table1.col1", "Table1.col2", "Table1.col3", "Table2.col1",
                                      "Table2.col2", "Table3.col3"}));
  const std::vector<std::string>& invoices = view(nwind(), "Invoices").columns;
  ASSERT_EQ(invoices.size(), 26u);
  // CompanyName comes from both Customers and Shippers, so each is qualified; Salesperson and
  // ShipName come from one source and stay bare.
  EXPECT_EQ(invoices[7], "Customers.CompanyName");
  EXPECT_EQ(invoices[13], "Salesperson");
  EXPECT_EQ(invoices[18], "Shippers.CompanyName");
  EXPECT_EQ(invoices[0], "ShipName");
  // A query over another query takes that query's columns.
  EXPECT_EQ(view(nwind(), "Invoices Filter").columns, invoices);
}

TEST(SourceReader, IndexesOfATableWithDeletedColumnsAreAllRead) {
  const Catalogue& cat = catalogueOf("real/delColTestV2000.mdb");
  // Both indexes of the table with deleted columns are read, and none of the three files adds a
  // warning to its catalogue.
  EXPECT_EQ(getInxArr(cat, "Table1"), (std::vector<std::string>{"id", "id2"}));
  EXPECT_TRUE(cat.warnings.empty());
  EXPECT_TRUE(edge().warnings.empty());
  EXPECT_TRUE(nwind().warnings.empty());
}

TEST(SourceConnection, ConnectionStringEndsWithThePath) {
  // The path goes after Data Source= exactly as given, backslashes included.
  EXPECT_EQ(sourceConnectionStringFor("C:\\db\\x.mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\db\\x.mdb");
  const std::string path = fixture("synthetic/empty2000.mdb");
  SourceConnection source = openDB(path);
  EXPECT_EQ(source.SourceConnectionString, sourceConnectionStringFor(path));
  EXPECT_EQ(source.catalogue.file, path);
  closeDB(source);
  // closeDB leaves the connection string in place.
  EXPECT_EQ(source.SourceConnectionString, sourceConnectionStringFor(path));
}

}  // namespace
}  // namespace lumbrel
