#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

Catalogue catalogueOf(const std::vector<std::string>& names) {
  Catalogue cat;
  for (const std::string& name : names) {
    Table t;
    t.name = name;
    cat.tables.push_back(t);
  }
  return cat;
}

// Tables in the reader's order (letter case aside, then bytes) and in any other order, as
// in-memory catalogues have them: every name is found exactly, an unknown one is refused.
TEST(FindTable, FindsEveryTableInNameOrderAndInAnyOther) {
  const std::vector<std::vector<std::string>> orders = {
      {"a", "B", "b", "c d", "Orders", "orders", "T0001", "T0002", "客户"},
      {"客户", "T0002", "orders", "b", "a", "Orders", "c d", "T0001", "B"},
  };
  for (const auto& names : orders) {
    Catalogue indexed = catalogueOf(names);
    indexCatalogue(indexed);
    for (const Catalogue& cat : {catalogueOf(names), indexed}) {
      for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findTable(cat, name).name, name);
      }
      EXPECT_THROW(findTable(cat, "A"), SourceError);
      EXPECT_THROW(findTable(cat, "T0003"), SourceError);
    }
  }
}

// A generator asks for the tables in order, and lookups start from the table found last: the
// table found is the one of that name, and of two that share a name the first, whatever was
// asked before.
TEST(FindTable, AskedInAnyOrderTheFirstOfANameIsFound) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    std::vector<std::string> asked;
    std::vector<std::size_t> found;  // where each asked table stands
  };
  const std::vector<Case> cases = {
      {"in order", {"a", "b", "c"}, {"a", "b", "c", "c", "a"}, {0, 1, 2, 2, 0}},
      {"backwards and skipping", {"a", "b", "c", "d"}, {"d", "c", "a", "c", "b"}, {3, 2, 0, 2, 1}},
      {"a name twice, asked in order", {"x", "y", "x", "z"}, {"x", "y", "x", "z"}, {0, 1, 0, 3}},
      {"a name twice, the second after the first",
       {"x", "x", "y"},
       {"x", "x", "y", "x"},
       {0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Catalogue cat = catalogueOf(c.names);
    indexCatalogue(cat);
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      EXPECT_EQ(tryFindTable(cat, c.asked[i]), &cat.tables[c.found[i]]) << c.asked[i];
    }
  }
}

}  // namespace
}  // namespace lumbrel
