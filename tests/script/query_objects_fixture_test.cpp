// The stored queries of the fixtures as server objects, through the run's own translation:
// each object after every stored query whose name it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/lower_text.h"
#include "query/translate.h"
#include "script/create_query.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

bool isWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         u >= 0x80;
}

// The names a statement holds, lowered: every bracketed name ("]]" for "]") and every bare
// word, quoted texts left out. Read without the translator's help, so that a use it does not
// declare is found too.
std::vector<std::string> namesIn(const std::string& sql) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == c && (j + 1 == sql.size() || sql[j + 1] != c))) {
        j += sql[j] == c ? 2 : 1;
      }
      i = j + 1;
    } else if (c == '[') {
      std::string name;
      std::size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == ']' && (j + 1 == sql.size() || sql[j + 1] != ']'))) {
        name += sql[j];
        j += sql[j] == ']' ? 2 : 1;
      }
      names.push_back(lowerText(name));
      i = j + 1;
    } else if (isWordChar(c)) {
      std::size_t j = i;
      while (j < sql.size() && isWordChar(sql[j])) {
        ++j;
      }
      names.push_back(lowerText(sql.substr(i, j - i)));
      i = j;
    } else {
      ++i;
    }
  }
  return names;
}

std::vector<PlannedQuery> planOf(const Catalogue& cat) {
  return planQueries(cat, query::translateQuery);
}

// Every name of a stored query in an object's statement is that object's own or a query
// created before it; every declared use too.
TEST(QueryObjectsOnFixtures, EveryObjectComesAfterTheQueriesItNames) {
  for (const char* file :
       {"real/nwind.mdb", "real/queryTestV2000.mdb", "real/testV2000.mdb", "synthetic/edge.mdb"}) {
    SCOPED_TRACE(file);
    const Catalogue cat = openDB(testing::fixture(file)).catalogue;
    std::map<std::string, std::string> queries;  // lowered name → name
    for (const Query& q : cat.queries) {
      queries.emplace(lowerText(q.name), q.name);
    }
    std::vector<std::string> created;  // lowered
    for (const PlannedQuery& p : planOf(cat)) {
      if (!p.problem.empty()) {
        continue;
      }
      const std::string self = lowerText(p.query->name);
      const std::string statement = createStatement(cat, p);
      std::set<std::string> named;
      for (const std::string& name : namesIn(statement)) {
        named.insert(name);
      }
      for (const std::string& use : p.translation.uses) {
        named.insert(lowerText(use));
      }
      for (const std::string& name : named) {
        if (name == self || queries.count(name) == 0) {
          continue;
        }
        EXPECT_NE(std::find(created.begin(), created.end(), name), created.end())
            << "[" << p.query->name << "] names [" << queries[name] << "], not created before it";
      }
      created.push_back(self);
    }
  }
}

// The bracketed names of a statement with the word before each ("as" for an alias it declares).
std::vector<std::pair<std::string, std::string>> bracketedNames(const std::string& sql) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string word;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      std::size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == c && (j + 1 == sql.size() || sql[j + 1] != c))) {
        j += sql[j] == c ? 2 : 1;
      }
      i = j + 1;
    } else if (c == '[') {
      std::string name;
      std::size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == ']' && (j + 1 == sql.size() || sql[j + 1] != ']'))) {
        name += sql[j];
        j += sql[j] == ']' ? 2 : 1;
      }
      names.emplace_back(lowerText(word), name);
      word.clear();
      i = j + 1;
    } else if (isWordChar(c)) {
      std::size_t j = i;
      while (j < sql.size() && isWordChar(sql[j])) {
        ++j;
      }
      word = sql.substr(i, j - i);
      i = j;
    } else {
      if (c != ' ' && c != '.') {
        word.clear();
      }
      ++i;
    }
  }
  return names;
}

// Every bracketed name of a translated object is, in its stored case, a table, a column, a
// stored query or one of its result columns, or an alias or a table the statement itself
// declares.
TEST(QueryObjectsOnFixtures, EveryBracketedNameIsTheCatalogues) {
  for (const char* file : {"real/nwind.mdb", "real/queryTestV2000.mdb"}) {
    SCOPED_TRACE(file);
    const Catalogue cat = openDB(testing::fixture(file)).catalogue;
    std::set<std::string> known = {"dbo"};
    for (const Table& t : cat.tables) {
      known.insert(t.name);
      for (const Column& c : t.columns) {
        known.insert(c.name);
      }
    }
    for (const Query& q : cat.queries) {
      known.insert(q.name);
      known.insert(q.columns.begin(), q.columns.end());
    }
    for (const PlannedQuery& p : planOf(cat)) {
      if (!p.problem.empty() || p.translation.as_written) {
        continue;
      }
      const auto names = bracketedNames(createStatement(cat, p));
      std::set<std::string> declared;
      for (const auto& [before, name] : names) {
        // An alias, or the table a make-table query creates.
        if (before == "as" || before == "into") {
          declared.insert(name);
        }
      }
      for (const auto& [before, name] : names) {
        EXPECT_TRUE(known.count(name) != 0 || declared.count(name) != 0)
            << "[" << p.query->name << "] names [" << name << "]";
      }
    }
  }
}

// Northwind's queries that read others: each pair in the order of creation.
TEST(QueryObjectsOnFixtures, NorthwindObjectsInTheOrderOfTheirUses) {
  const Catalogue cat = openDB(testing::fixture("real/nwind.mdb")).catalogue;
  std::vector<std::string> order;
  for (const PlannedQuery& p : planOf(cat)) {
    if (p.problem.empty()) {
      order.push_back(p.query->name);
    }
  }
  const std::pair<const char*, const char*> before[] = {
      {"Order Details Extended", "Sales by Category"},
      {"Order Subtotals", "Employee Sales by Country"},
      {"Order Subtotals", "Sales by Year"},
      {"Product Sales for 1995", "Category Sales for 1995"},
      {"Invoices", "Invoices Filter"},
  };
  for (const auto& [first, then] : before) {
    const auto a = std::find(order.begin(), order.end(), first);
    const auto b = std::find(order.begin(), order.end(), then);
    ASSERT_NE(a, order.end()) << first << " is not created";
    ASSERT_NE(b, order.end()) << then << " is not created";
    EXPECT_LT(a, b) << first << " must come before " << then;
  }
}

}  // namespace
}  // namespace lumbrel
