/*
 * Tests the schema lookups against a hand-built Catalogue of four tables, one of them with quotes,
 * commas, pipes and brackets in its names. Each question names a table, and often an index or a
 * column, and is answered from that catalogue; an unknown table throws SourceError, and names must
 * match in case. The later tests call indexCatalogue and check that table and foreign-index
 * lookups give the same answers as a plain scan, also on a copy, after a rename, and after tables
 * and foreign keys are added.
 */
#include "source/schema_questions.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace lumbrel {
namespace {

// Orders(ID auto step 2, Name, Pic OLE, Memo) with a two-column key, a descending index and the
// index behind relationship CustOrders; Customers referenced by it.
Catalogue sample() {
  Catalogue cat;
  Table orders;
  orders.name = "Orders";
  orders.columns = {
      {.name = "ID",
       .ordinal = 1,
       .data_type = oledb::kInteger,
       .auto_increment = true,
       .increment = 2},
      {.name = "Name", .ordinal = 2, .data_type = oledb::kWChar, .max_length = 50},
      {.name = "Pic", .ordinal = 3, .data_type = oledb::kBinary, .long_binary = true},
      {.name = "Memo", .ordinal = 4, .data_type = oledb::kWChar},
  };
  // The bool after each column name marks a descending column: NameIdx sorts Name descending and
  // ID ascending. PrimaryKey covers both ID and Name, so each of them belongs to the key.
  orders.indexes = {
      {.name = "CustOrders", .foreign_key = true, .columns = {{"Name", false}}},
      {.name = "NameIdx", .columns = {{"Name", true}, {"ID", false}}},
      {.name = "PrimaryKey",
       .unique = true,
       .primary_key = true,
       .columns = {{"ID", false}, {"Name", false}}},
  };
  Table customers;
  customers.name = "Customers";
  // Customers has one long-binary column and no indexes, so its index list is empty.
  customers.columns = {{.name = "Pic", .ordinal = 1, .long_binary = true}};
  Table odd;
  odd.name = "o'brien|x";
  // The ] inside a column name is written as ]] when GetColumnStr puts the name in brackets.
  odd.columns = {{.name = "a]b", .ordinal = 1}, {.name = "it's,", .ordinal = 2}};
  odd.indexes = {{.name = "a,b", .unique = true, .columns = {{"a]b", false}}}};
  Table empty;
  empty.name = "Empty";
  // Tables are given in name order; later tests take tables[0] to be Customers and tables[3] to be
  // Orders.
  cat.tables = {customers, empty, odd, orders};
  // Only Orders has the foreign key CustOrders; a lookup must match the table as well as the index
  // name.
  cat.foreign_keys = {{.fk_table = "Orders",
                       .fk_name = "CustOrders",
                       .fk_column = "Name",
                       .pk_table = "Customers",
                       .pk_column = "Pic"}};
  return cat;
}

TEST(SchemaQuestions, IndexListNamesEachIndexOnce) {
  const Catalogue cat = sample();
  // Each index name appears once, in the order CustOrders, NameIdx, PrimaryKey, even though ID and
  // Name occur in more than one index.
  EXPECT_EQ(getInxArr(cat, "Orders"),
            (std::vector<std::string>{"CustOrders", "NameIdx", "PrimaryKey"}));
  EXPECT_TRUE(getInxArr(cat, "Customers").empty());
  EXPECT_EQ(getInxArr(cat, "o'brien|x"), (std::vector<std::string>{"a,b"}));
}

TEST(SchemaQuestions, IndexFlags) {
  const Catalogue cat = sample();
  EXPECT_TRUE(isPrimaryKey(cat, "Orders", "PrimaryKey"));
  EXPECT_FALSE(isPrimaryKey(cat, "Orders", "NameIdx"));
  EXPECT_TRUE(isUnique(cat, "o'brien|x", "a,b"));
  EXPECT_FALSE(isUnique(cat, "Orders", "NameIdx"));
  // An index the table does not have is answered false rather than thrown.
  EXPECT_FALSE(isUnique(cat, "Orders", "NoSuchIndex"));
  EXPECT_TRUE(isForeignIndex(cat, "Orders", "CustOrders"));
  // The same name on another table is not that table's foreign key.
  EXPECT_FALSE(isForeignIndex(cat, "Customers", "CustOrders"));
}

TEST(SchemaQuestions, PrimaryKeyOfColumn) {
  const Catalogue cat = sample();
  // Name is the second column of the two-column key and still maps to PrimaryKey; Memo is in no
  // key and gives the empty string.
  EXPECT_EQ(getPrimaryKey(cat, "Orders", "Name"), "PrimaryKey");
  EXPECT_EQ(getPrimaryKey(cat, "Orders", "Memo"), "");
}

TEST(SchemaQuestions, SortDirection) {
  const Catalogue cat = sample();
  EXPECT_EQ(GetInxDesc(cat, "Orders", "NameIdx", "Name"), "Desc");
  EXPECT_EQ(GetInxDesc(cat, "Orders", "NameIdx", "ID"), "");
  // A column the index does not cover throws SourceError instead of answering with the empty
  // string.
  EXPECT_THROW(GetInxDesc(cat, "Orders", "NameIdx", "Memo"), SourceError);
}

TEST(SchemaQuestions, AutoIncrement) {
  const Catalogue cat = sample();
  EXPECT_EQ(GetAutoincrementCoulmnT(cat, "Orders"), "ID");
  // A table with no auto-increment column gives the empty string.
  EXPECT_EQ(GetAutoincrementCoulmnT(cat, "Customers"), "");
  EXPECT_EQ(GetIncrement(cat, "Orders", "ID"), 2);
}

TEST(SchemaQuestions, DataCopyColumns) {
  const Catalogue cat = sample();
  // OLE objects are copied too: they arrive in image columns.
  EXPECT_EQ(GetColumnStr(cat, "Orders"), "[ID],[Name],[Pic],[Memo]");
  EXPECT_EQ(GetColumnStr(cat, "Customers"), "[Pic]");
  // A table with no columns gives the empty string rather than empty brackets.
  EXPECT_EQ(GetColumnStr(cat, "Empty"), "");
  // Each name is bracketed, with ] doubled; the quote and the comma are left as they are inside
  // brackets.
  EXPECT_EQ(GetColumnStr(cat, "o'brien|x"), "[a]]b],[it's,]");
}

TEST(SchemaQuestions, UnknownTableIsAnError) {
  const Catalogue cat = sample();
  EXPECT_THROW(getInxArr(cat, "Nope"), SourceError);
  // Lookup is case sensitive: orders does not find Orders.
  EXPECT_THROW(GetColumnStr(cat, "orders"), SourceError);
}

}  // namespace
}  // namespace lumbrel

namespace lumbrel {
namespace {

TEST(SchemaQuestions, IndexedCatalogueAnswersLikeAScan) {
  const Catalogue scanned = sample();
  Catalogue indexed = sample();
  indexCatalogue(indexed);
  for (const Table& t : scanned.tables) {
    // The indexed lookup must return the element of indexed.tables at the position the scan found
    // in scanned, so both agree on which table a name means.
    EXPECT_EQ(&findTable(indexed, t.name),
              &indexed.tables[&findTable(scanned, t.name) - scanned.tables.data()]);
    for (const std::string& index : getInxArr(scanned, t.name)) {
      EXPECT_EQ(isForeignIndex(indexed, t.name, index), isForeignIndex(scanned, t.name, index))
          << t.name << " " << index;
    }
  }
  // tryFindTable reports a missing table with nullptr, while findTable throws.
  EXPECT_EQ(tryFindTable(indexed, "Nope"), nullptr);
  EXPECT_THROW(findTable(indexed, "Nope"), SourceError);
}

TEST(SchemaQuestions, QuestionsInAnyOrderFindTheirOwnTable) {
  Catalogue cat = sample();
  indexCatalogue(cat);
  // Repeated and alternating names check that one answer does not carry over into the next.
  for (const char* name : {"Orders", "Orders", "Customers", "Orders", "o'brien|x", "Customers"}) {
    EXPECT_EQ(findTable(cat, name).name, name);
  }
  // A copy answers from its own tables, whatever the original was asked last.
  const Catalogue copy = cat;
  // The copy's answer points into the copy's own vector, and the original's answer into the
  // original's.
  EXPECT_EQ(&findTable(copy, "Customers"), &copy.tables[0]);
  EXPECT_EQ(&findTable(cat, "Customers"), &cat.tables[0]);
  EXPECT_TRUE(isForeignIndex(copy, "Orders", "CustOrders"));
  EXPECT_FALSE(isForeignIndex(copy, "Orders", "NameIdx"));
  EXPECT_FALSE(isForeignIndex(copy, "Customers", "CustOrders"));
  // A table renamed after the last question is not found under its old name.
  cat.tables[3].name = "Renamed";
  // tables[3] is Orders in sample(); after the rename the old name finds nothing.
  EXPECT_EQ(tryFindTable(cat, "Orders"), nullptr);
}

TEST(SchemaQuestions, ChangedCatalogueIsNotAnsweredFromAStaleLookup) {
  Catalogue cat = sample();
  indexCatalogue(cat);
  Table added;
  added.name = "Added";
  // The insert at the front shifts every existing table one place, so Orders must be found by its
  // name and not at its former position.
  cat.tables.insert(cat.tables.begin(), added);
  // A foreign key added after indexCatalogue must still be seen by isForeignIndex.
  cat.foreign_keys.push_back({.fk_table = "Added", .fk_name = "Rel"});
  EXPECT_EQ(findTable(cat, "Added").name, "Added");
  EXPECT_EQ(findTable(cat, "Orders").name, "Orders");
  EXPECT_TRUE(isForeignIndex(cat, "Added", "Rel"));
}

}  // namespace
}  // namespace lumbrel
