/*
 * End-to-end test of translateQuery on the Northwind fixture file. northwind builds a catalogue
 * whose queries are the file's views, carried as select queries, plus four queries written out by
 * hand. northwindCases lists, for each of the 22 queries, the expected object kind, parameters,
 * the queries it reads and the exact T-SQL body. The first test translates every query and
 * compares all of these. The second adds a query over a parameter query and checks that it becomes
 * a function that passes the parameters on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "query/translate.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"

namespace lumbrel::query {
namespace {

// Northwind's catalogue with its stored queries: the select queries as the reader lists them
// as views, and the other four as Access writes them.
Catalogue northwind() {
  // Only the catalogue from the opened file is kept.
  Catalogue c = openDB(testing::fixture("real/nwind.mdb")).catalogue;
  // The reader lists the file's queries itself; this list is made here, as written below.
  c.queries.clear();
  for (const View& v : c.views) {
    // Fields in order: name, kind, Jet SQL, declared parameters, column names. Views carry no
    // parameters.
    c.queries.push_back({v.name, QueryKind::Select, v.definition, {}, v.columns});
  }
  // The expected translation of this union ends without its ORDER BY.
  c.queries.push_back({"Customers and Suppliers by City",
                       QueryKind::Union,
                       "SELECT City, CompanyName, ContactName, \"Customers\" AS [Relationship] \r\n"
                       "FROM Customers\r\n"
                       "UNION SELECT City, CompanyName, ContactName, \"Suppliers\"\r\n"
                       "FROM Suppliers\r\n"
                       "ORDER BY City, CompanyName;\r\n",
                       {},
                       {"City", "CompanyName", "ContactName", "Relationship"}});
  // The PIVOT's In list fixes the four quarter columns. Its Between with #1/1/95# and #12/31/95#
  // becomes year1995 in the expected body.
  c.queries.push_back(
      {"Quarterly Orders by Product",
       QueryKind::Crosstab,
       "TRANSFORM Sum(CCur([Order Details].[UnitPrice]*[Quantity]*(1-[Discount])/100)*100) "
       "AS ProductAmount\r\n"
       "SELECT DISTINCTROW Products.ProductName, Orders.CustomerID, Year([OrderDate]) AS "
       "OrderYear\r\n"
       "FROM Products INNER JOIN (Orders INNER JOIN [Order Details] ON Orders.OrderID = "
       "[Order Details].OrderID) ON Products.ProductID = [Order Details].ProductID\r\n"
       "WHERE (((Orders.OrderDate) Between #1/1/95# And #12/31/95#))\r\n"
       "GROUP BY Products.ProductName, Orders.CustomerID, Year([OrderDate])\r\n"
       "PIVOT \"Qtr \" & DatePart(\"q\",[OrderDate],1,0) In (\"Qtr 1\",\"Qtr 2\",\"Qtr "
       "3\",\"Qtr 4\");\r\n",
       {},
       {"ProductName", "CustomerID", "OrderYear", "Qtr 1", "Qtr 2", "Qtr 3", "Qtr 4"}});
  // Declared parameters use "!" names without brackets. The translation names them from the last
  // part: @BeginningDate and @EndingDate.
  c.queries.push_back(
      {"Sales by Year",
       QueryKind::Select,
       "PARAMETERS [Forms]![Sales by Year Dialog]![BeginningDate] DateTime, "
       "[Forms]![Sales by Year Dialog]![EndingDate] DateTime;\r\n"
       "SELECT DISTINCTROW Orders.ShippedDate, Orders.OrderID, [Order Subtotals].Subtotal, "
       "Format([ShippedDate],\"yyyy\") AS [Year]\r\n"
       "FROM Orders INNER JOIN [Order Subtotals] ON Orders.OrderID = [Order "
       "Subtotals].OrderID\r\n"
       "WHERE (((Orders.ShippedDate) Is Not Null And (Orders.ShippedDate) Between "
       "[Forms]![Sales by Year Dialog]![BeginningDate] And [Forms]![Sales by Year "
       "Dialog]![EndingDate]));\r\n",
       {{"Forms!Sales by Year Dialog!BeginningDate", "DateTime"},
        {"Forms!Sales by Year Dialog!EndingDate", "DateTime"}},
       {"ShippedDate", "OrderID", "Subtotal", "Year"}});
  // Bracketed plain names become @Beginning_Date and @Ending_Date, with spaces turned into
  // underscores.
  c.queries.push_back(
      {"Employee Sales by Country",
       QueryKind::Select,
       "PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime;\r\n"
       "SELECT DISTINCTROW Employees.Country, Employees.LastName, Employees.FirstName, "
       "Orders.ShippedDate, Orders.OrderID, [Order Subtotals].Subtotal AS SaleAmount\r\n"
       "FROM Employees INNER JOIN (Orders INNER JOIN [Order Subtotals] ON Orders.OrderID = "
       "[Order Subtotals].OrderID) ON Employees.EmployeeID = Orders.EmployeeID\r\n"
       "WHERE (((Orders.ShippedDate) Between [Beginning Date] And [Ending Date]));\r\n",
       {{"Beginning Date", "DateTime"}, {"Ending Date", "DateTime"}},
       {"Country", "LastName", "FirstName", "ShippedDate", "OrderID", "SaleAmount"}});
  return c;
}

// Jet's CCur(x/100)*100 as expected in T-SQL: money conversion inside, with Discount cast to float
// so the subtraction does not stay in the column's own type.
constexpr char kExtendedPrice[] =
    "CONVERT(money, [Order Details].[UnitPrice] * [Quantity] * (1 - CAST([Discount] AS float)) / "
    "100) * 100";

struct NorthwindCase {
  const char* name;
  ObjectKind kind;
  std::vector<std::string> parameters;  // "@name type"
  // Names of other stored queries the translation reads, compared in order.
  std::vector<std::string> uses;
  std::string body;
};

// Northwind's 22 stored queries as JET-SQL.md's table of them says they must be carried: each a
// view or function that SQL Server 2000 accepts and that means what the Jet query means.
std::vector<NorthwindCase> northwindCases() {
  // Fragments repeated across several expected bodies; every name comes out bracketed.
  const std::string categoriesJoin =
      "FROM [Categories] INNER JOIN [Products] ON [Categories].[CategoryID] = "
      "[Products].[CategoryID]";
  const std::string subtotalsJoin =
      "FROM [Orders] INNER JOIN [Order Subtotals] ON [Orders].[OrderID] = [Order "
      "Subtotals].[OrderID]";
  // #1/1/95# and #12/31/95# rendered by the date rules as compact 'yyyymmdd' literals.
  const std::string year1995 = "BETWEEN '19950101' AND '19951231'";
  // Patterns these bodies expect: Jet's No becomes 0, "&" becomes "+" with each operand wrapped in
  // ISNULL(..., N''), Format(d, "yyyy") becomes DATENAME(year, d), and a Between over two
  // parameters is tested with the bounds in both orders, joined by OR.
  return {
      {"Alphabetical List of Products",
       ObjectKind::View,
       {},
       {},
       "SELECT [Products].*, [Categories].[CategoryName]\r\n" + categoriesJoin +
           "\r\nWHERE ([Products].[Discontinued] = 0)"},
      {"Catalog",
       ObjectKind::View,
       {},
       {},
       "SELECT [Categories].[CategoryName], [Categories].[Description], [Categories].[Picture], "
       "[Products].[ProductID], [Products].[ProductName], [Products].[QuantityPerUnit], "
       "[Products].[UnitPrice]\r\n" +
           categoriesJoin + "\r\nWHERE ([Products].[Discontinued] = 0)"},
      {"Category Sales for 1995",
       ObjectKind::View,
       {},
       {"Product Sales for 1995"},
       "SELECT [Product Sales for 1995].[CategoryName], SUM([Product Sales for "
       "1995].[ProductSales]) AS [CategorySales]\r\nFROM [Product Sales for 1995]\r\nGROUP BY "
       "[Product Sales for 1995].[CategoryName]"},
      {"Current Product List",
       ObjectKind::View,
       {},
       {},
       "SELECT [Product List].[ProductID], [Product List].[ProductName]\r\nFROM [Products] AS "
       "[Product List]\r\nWHERE ([Product List].[Discontinued] = 0)"},
      {"Customers and Suppliers by City",
       ObjectKind::View,
       {},
       {},
       "SELECT [City], [CompanyName], [ContactName], N'Customers' AS [Relationship]\r\nFROM "
       "[Customers]\r\nUNION\r\nSELECT [City], [CompanyName], [ContactName], N'Suppliers'\r\nFROM "
       "[Suppliers]"},
      {"Employee Sales by Country",
       ObjectKind::Function,
       {"@Beginning_Date datetime", "@Ending_Date datetime"},
       {"Order Subtotals"},
       "SELECT [Employees].[Country], [Employees].[LastName], [Employees].[FirstName], "
       "[Orders].[ShippedDate], [Orders].[OrderID], [Order Subtotals].[Subtotal] AS "
       "[SaleAmount]\r\nFROM [Employees] INNER JOIN ([Orders] INNER JOIN [Order Subtotals] ON "
       "[Orders].[OrderID] = [Order Subtotals].[OrderID]) ON [Employees].[EmployeeID] = "
       "[Orders].[EmployeeID]\r\nWHERE (([Orders].[ShippedDate] BETWEEN @Beginning_Date AND "
       "@Ending_Date OR [Orders].[ShippedDate] BETWEEN @Ending_Date AND @Beginning_Date))"},
      {"Invoices",
       ObjectKind::View,
       {},
       {},
       "SELECT [Orders].[ShipName], [Orders].[ShipAddress], [Orders].[ShipCity], "
       "[Orders].[ShipRegion], [Orders].[ShipPostalCode], [Orders].[ShipCountry], "
       "[Orders].[CustomerID], [Customers].[CompanyName] AS [Customers.CompanyName], "
       "[Customers].[Address], [Customers].[City], [Customers].[Region], "
       "[Customers].[PostalCode], [Customers].[Country], ISNULL([FirstName], N'') + N' ' + "
       "ISNULL([LastName], N'') AS [Salesperson], [Orders].[OrderID], [Orders].[OrderDate], "
       "[Orders].[RequiredDate], [Orders].[ShippedDate], [Shippers].[CompanyName] AS "
       "[Shippers.CompanyName], [Order Details].[ProductID], [Products].[ProductName], [Order "
       "Details].[UnitPrice], [Order Details].[Quantity], [Order Details].[Discount], " +
           std::string(kExtendedPrice) +
           " AS [ExtendedPrice], [Orders].[Freight]\r\nFROM [Shippers] INNER JOIN ([Products] "
           "INNER JOIN (([Employees] INNER JOIN ([Customers] INNER JOIN [Orders] ON "
           "[Customers].[CustomerID] = [Orders].[CustomerID]) ON [Employees].[EmployeeID] = "
           "[Orders].[EmployeeID]) INNER JOIN [Order Details] ON [Orders].[OrderID] = [Order "
           "Details].[OrderID]) ON [Products].[ProductID] = [Order Details].[ProductID]) ON "
           "[Shippers].[ShipperID] = [Orders].[ShipVia]"},
      {"Invoices Filter",
       ObjectKind::Function,
       {"@OrderID int"},
       {"Invoices"},
       "SELECT [Invoices].*\r\nFROM [Invoices]\r\nWHERE ([Invoices].[OrderID] = @OrderID)"},
      {"Order Details Extended",
       ObjectKind::View,
       {},
       {},
       "SELECT [Order Details].[OrderID], [Order Details].[ProductID], [Products].[ProductName], "
       "[Order Details].[UnitPrice], [Order Details].[Quantity], [Order Details].[Discount], " +
           std::string(kExtendedPrice) +
           " AS [ExtendedPrice]\r\nFROM [Products] INNER JOIN [Order Details] ON "
           "[Products].[ProductID] = [Order Details].[ProductID]"},
      {"Order Subtotals",
       ObjectKind::View,
       {},
       {},
       "SELECT [Order Details].[OrderID], SUM(CONVERT(money, [UnitPrice] * [Quantity] * (1 - "
       "CAST([Discount] AS float)) / 100) * 100) AS [Subtotal]\r\nFROM [Order Details]\r\nGROUP "
       "BY [Order Details].[OrderID]"},
      {"Orders Qry",
       ObjectKind::View,
       {},
       {},
       "SELECT [Orders].[OrderID], [Orders].[CustomerID], [Orders].[EmployeeID], "
       "[Orders].[OrderDate], [Orders].[RequiredDate], [Orders].[ShippedDate], "
       "[Orders].[ShipVia], [Orders].[Freight], [Orders].[ShipName], [Orders].[ShipAddress], "
       "[Orders].[ShipCity], [Orders].[ShipRegion], [Orders].[ShipPostalCode], "
       "[Orders].[ShipCountry], [Customers].[CompanyName], [Customers].[Address], "
       "[Customers].[City], [Customers].[Region], [Customers].[PostalCode], "
       "[Customers].[Country]\r\nFROM [Customers] INNER JOIN [Orders] ON "
       "[Customers].[CustomerID] = [Orders].[CustomerID]"},
      {"Product Sales for 1995",
       ObjectKind::View,
       {},
       {},
       "SELECT [Categories].[CategoryName], [Products].[ProductName], SUM(" +
           std::string(kExtendedPrice) +
           ") AS [ProductSales]\r\nFROM ([Categories] INNER JOIN [Products] ON "
           "[Categories].[CategoryID] = [Products].[CategoryID]) INNER JOIN ([Orders] INNER JOIN "
           "[Order Details] ON [Orders].[OrderID] = [Order Details].[OrderID]) ON "
           "[Products].[ProductID] = [Order Details].[ProductID]\r\nWHERE "
           "([Orders].[ShippedDate] " +
           year1995 + ")\r\nGROUP BY [Categories].[CategoryName], [Products].[ProductName]"},
      {"Products Above Average Price",
       ObjectKind::View,
       {},
       {},
       "SELECT [Products].[ProductName], [Products].[UnitPrice]\r\nFROM [Products]\r\nWHERE "
       "([Products].[UnitPrice] > (SELECT AVG([UnitPrice])\r\nFROM [Products]))"},
      {"Products by Category",
       ObjectKind::View,
       {},
       {},
       "SELECT [Categories].[CategoryName], [Products].[ProductName], "
       "[Products].[QuantityPerUnit], [Products].[UnitsInStock], [Products].[Discontinued]\r\n" +
           categoriesJoin + "\r\nWHERE ([Products].[Discontinued] = 0)"},
      // Only Customers' columns over Customers RIGHT JOIN Orders, its key among them.
      {"Quarterly Orders",
       ObjectKind::View,
       {},
       {},
       "SELECT DISTINCT [Customers].[CustomerID], [Customers].[CompanyName], "
       "[Customers].[City], [Customers].[Country]\r\nFROM [Customers] RIGHT JOIN [Orders] ON "
       "[Customers].[CustomerID] = [Orders].[CustomerID]\r\nWHERE ([Orders].[OrderDate] " +
           year1995 + ")"},
      {"Quarterly Orders by Product",
       ObjectKind::View,
       {},
       {},
       "SELECT [Products].[ProductName], [Orders].[CustomerID], DATEPART(year, [OrderDate]) AS "
       "[OrderYear]" +
           [] {
             // Builds one SUM(CASE WHEN ... THEN price END) column per In value. The CASE has no
             // ELSE, so non-matching rows give NULL, which SUM skips. The pivot expression is
             // rebuilt with "&" rules, converting the quarter number to nvarchar.
             std::string columns;
             for (const char* q : {"1", "2", "3", "4"}) {
               columns +=
                   ", SUM(CASE WHEN N'Qtr ' + ISNULL(CONVERT(nvarchar(40), "
                   "DATEPART(quarter, [OrderDate])), N'') = N'Qtr " +
                   std::string(q) + "' THEN " + kExtendedPrice + " END) AS [Qtr " + q + "]";
             }
             return columns;
           }() +
           "\r\nFROM [Products] INNER JOIN ([Orders] INNER JOIN [Order Details] ON "
           "[Orders].[OrderID] = [Order Details].[OrderID]) ON [Products].[ProductID] = [Order "
           "Details].[ProductID]\r\nWHERE ([Orders].[OrderDate] " +
           year1995 +
           ")\r\nGROUP BY [Products].[ProductName], [Orders].[CustomerID], DATEPART(year, "
           "[OrderDate])"},
      {"Sales by Category",
       ObjectKind::View,
       {},
       {"Order Details Extended"},
       "SELECT [Categories].[CategoryID], [Categories].[CategoryName], [Products].[ProductName], "
       "SUM([Order Details Extended].[ExtendedPrice]) AS [ProductSales]\r\nFROM [Categories] "
       "INNER JOIN ([Products] INNER JOIN ([Orders] INNER JOIN [Order Details Extended] ON "
       "[Orders].[OrderID] = [Order Details Extended].[OrderID]) ON [Products].[ProductID] = "
       "[Order Details Extended].[ProductID]) ON [Categories].[CategoryID] = "
       "[Products].[CategoryID]\r\nWHERE ([Orders].[OrderDate] " +
           year1995 +
           ")\r\nGROUP BY [Categories].[CategoryID], [Categories].[CategoryName], "
           "[Products].[ProductName]"},
      {"Sales by Year",
       ObjectKind::Function,
       {"@BeginningDate datetime", "@EndingDate datetime"},
       {"Order Subtotals"},
       "SELECT [Orders].[ShippedDate], [Orders].[OrderID], [Order Subtotals].[Subtotal], "
       "DATENAME(year, [ShippedDate]) AS [Year]\r\n" +
           subtotalsJoin +
           "\r\nWHERE ([Orders].[ShippedDate] IS NOT NULL AND ([Orders].[ShippedDate] BETWEEN "
           "@BeginningDate AND @EndingDate OR [Orders].[ShippedDate] BETWEEN @EndingDate AND "
           "@BeginningDate))"},
      {"Sales Totals by Amount",
       ObjectKind::View,
       {},
       {"Order Subtotals"},
       "SELECT [Order Subtotals].[Subtotal] AS [SaleAmount], [Orders].[OrderID], "
       "[Customers].[CompanyName], [Orders].[ShippedDate]\r\nFROM [Customers] INNER JOIN "
       "([Orders] INNER JOIN [Order Subtotals] ON [Orders].[OrderID] = [Order "
       "Subtotals].[OrderID]) ON [Customers].[CustomerID] = [Orders].[CustomerID]\r\nWHERE "
       "(([Order Subtotals].[Subtotal] > 2500) AND ([Orders].[ShippedDate] " +
           year1995 + "))"},
      {"Summary of Sales by Quarter",
       ObjectKind::View,
       {},
       {"Order Subtotals"},
       "SELECT [Orders].[ShippedDate], [Orders].[OrderID], [Order Subtotals].[Subtotal]\r\n" +
           subtotalsJoin + "\r\nWHERE ([Orders].[ShippedDate] IS NOT NULL)"},
      {"Summary of Sales by Year",
       ObjectKind::View,
       {},
       {"Order Subtotals"},
       "SELECT [Orders].[ShippedDate], [Orders].[OrderID], [Order Subtotals].[Subtotal]\r\n" +
           subtotalsJoin + "\r\nWHERE ([Orders].[ShippedDate] IS NOT NULL)"},
      // Jet keeps the products that tie with the tenth.
      {"Ten Most Expensive Products",
       ObjectKind::View,
       {},
       {},
       "SELECT TOP 10 WITH TIES [Products].[ProductName] AS [TenMostExpensiveProducts], "
       "[Products].[UnitPrice]\r\nFROM [Products]\r\nORDER BY [Products].[UnitPrice] DESC"},
  };
}

// Each query must translate with no problem and not as written, and kind, body, uses and
// parameters must all match exactly.
TEST(Northwind, EveryQueryBecomesAViewOrFunctionWithItsJetMeaning) {
  const Catalogue c = northwind();
  const std::vector<NorthwindCase> cases = northwindCases();
  // Ties the table to the catalogue, so a query added to either without the other fails here.
  ASSERT_EQ(cases.size(), c.queries.size());
  for (const NorthwindCase& expected : cases) {
    const auto q = std::find_if(c.queries.begin(), c.queries.end(),
                                [&](const Query& x) { return x.name == expected.name; });
    // ASSERT stops before dereferencing the end iterator when a name is missing.
    ASSERT_NE(q, c.queries.end()) << expected.name;
    const Translation t = translateQuery(c, *q);
    EXPECT_EQ(t.problem, "") << expected.name;
    EXPECT_EQ(t.kind, expected.kind) << expected.name;
    EXPECT_FALSE(t.as_written) << expected.name;
    EXPECT_EQ(t.body, expected.body) << expected.name;
    EXPECT_EQ(t.uses, expected.uses) << expected.name;
    // Parameters are flattened to "@name type" strings so the whole ordered list compares in one
    // check.
    std::vector<std::string> parameters;
    for (const Parameter& p : t.parameters) {
      parameters.push_back(p.name + " " + p.type);
    }
    EXPECT_EQ(parameters, expected.parameters) << expected.name;
  }
}

// A query that reads a parameter query asks for its parameters too: it becomes a function that
// passes them on.
TEST(Northwind, AQueryOverAParameterQueryCallsItsFunction) {
  // Big Sales reads Sales by Year, which has two parameters. It must become a function with the
  // same two parameters, and its source becomes a call to [dbo].[Sales by Year] with those
  // parameters, aliased to the query's name so the qualified column references still resolve.
  Catalogue c = northwind();
  c.queries.push_back({"Big Sales",
                       QueryKind::Select,
                       "SELECT [Sales by Year].OrderID\r\nFROM [Sales by Year]\r\nWHERE [Sales by "
                       "Year].Subtotal > 1000;\r\n",
                       {},
                       {"OrderID"}});
  // The catalogue is passed so the translation can find Sales by Year's parameters.
  const Translation t = translateQuery(c, c.queries.back());
  // The problem text is streamed to explain a failure.
  EXPECT_EQ(t.kind, ObjectKind::Function) << t.problem;
  ASSERT_EQ(t.parameters.size(), 2U);
  EXPECT_EQ(t.parameters[0].jet_name, "Forms!Sales by Year Dialog!BeginningDate");
  EXPECT_EQ(t.body,
            "SELECT [Sales by Year].[OrderID]\r\nFROM [dbo].[Sales by Year](@BeginningDate, "
            "@EndingDate) AS [Sales by Year]\r\nWHERE [Sales by Year].[Subtotal] > 1000");
}

}  // namespace
}  // namespace lumbrel::query
