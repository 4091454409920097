#include <gtest/gtest.h>

#include <iostream>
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
  Catalogue c = openDB(testing::fixture("real/nwind.mdb")).catalogue;
  for (const View& v : c.views) {
    c.queries.push_back({v.name, QueryKind::Select, v.definition, {}, v.columns});
  }
  c.queries.push_back({"Customers and Suppliers by City",
                       QueryKind::Union,
                       "SELECT City, CompanyName, ContactName, \"Customers\" AS [Relationship] \r\n"
                       "FROM Customers\r\n"
                       "UNION SELECT City, CompanyName, ContactName, \"Suppliers\"\r\n"
                       "FROM Suppliers\r\n"
                       "ORDER BY City, CompanyName;\r\n",
                       {},
                       {"City", "CompanyName", "ContactName", "Relationship"}});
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

TEST(NorthwindDump, Print) {
  const Catalogue c = northwind();
  for (const Query& q : c.queries) {
    const Translation t = translateQuery(c, q);
    std::cout << "=== " << q.name << " kind=" << static_cast<int>(t.kind)
              << " as_written=" << t.as_written << "\n";
    for (const Parameter& p : t.parameters) {
      std::cout << "  param " << p.name << " " << p.type << " <- " << p.jet_name << "\n";
    }
    for (const std::string& u : t.uses) {
      std::cout << "  uses " << u << "\n";
    }
    if (!t.problem.empty()) {
      std::cout << "  PROBLEM " << t.problem << "\n";
    }
    std::cout << t.body << "\n";
  }
}

}  // namespace
}  // namespace lumbrel::query
