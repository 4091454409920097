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

}  // namespace
}  // namespace lumbrel
