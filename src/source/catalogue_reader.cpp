#include "source/catalogue_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "source/early_dates.h"
#include "source/jet_query.h"
#include "source/mdb_raii.h"
#include "source/mdb_rows.h"
#include "source/page_reads.h"
#include "source/property_blocks.h"
#include "source/property_text.h"
#include "source/quiet_stderr.h"
#include "source/stored_objects.h"
#include "source/table_definition.h"
#include "source/table_shape.h"

namespace lumbrel {
namespace {

// MSysObjects: the bits of a stored query's Flags that give its kind.
constexpr long kQueryKindMask = 0xF0;
constexpr long kSelectKind = 0;
// MSysRelationships.grbit bits.
constexpr long kRelNotEnforced = 0x2;
constexpr long kRelCascadeUpdate = 0x100;
constexpr long kRelCascadeDelete = 0x1000;
// libmdb's index_type values.
constexpr unsigned char kPrimaryKeyIndex = 1;
constexpr unsigned char kRelationshipIndex = 2;
// Bytes of UTF-8 that one bound value may take: 64 K characters of three bytes each.
constexpr std::size_t kBindSize = std::size_t{3} * 65536;

// Jet's schema rowsets sort names without regard to letter case. Compared in place: sorting a
// thousand tables must not make a lower-case copy of two names per comparison.
bool nameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(lowerAsciiChar(a[i]));
    const auto y = static_cast<unsigned char>(lowerAsciiChar(b[i]));
    if (x != y) {
      return x < y;
    }
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

long number(const std::optional<std::string>& text) {
  long value = 0;
  if (text) {
    std::from_chars(text->data(), text->data() + text->size(), value);
  }
  return value;
}

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
  throw damagedFile(path, what);
}

// The order of the relationships' rows: by referencing table, name and column position.
bool relationshipLess(const RelationshipRow& a, const RelationshipRow& b) {
  if (a.table != b.table) {
    return nameLess(a.table, b.table);
  }
  if (a.name != b.name) {
    return nameLess(a.name, b.name);
  }
  return a.position < b.position;
}

// Checks the relationships' rows, `read` in relationshipLess order through `order`, against what
// the file promises of them: each relationship has the columns its rows count (`counted`, by row
// of `read`), and MSysObjects lists no more relationships than there are. A row or a page lost to
// damage would leave one short or missing.
void checkRelationships(const std::vector<RelationshipRow>& read,
                        const std::vector<std::size_t>& order, const std::vector<long>& counted,
                        const std::vector<mdb::StoredObject>& objects, const std::string& path) {
  const auto at = [&](std::size_t i) { return order.empty() ? i : order[i]; };
  std::size_t relationships = 0;
  for (std::size_t i = 0; i < read.size(); ++relationships) {
    const std::size_t first = at(i);
    long column = 0;
    while (i < read.size() && read[at(i)].table == read[first].table &&
           read[at(i)].name == read[first].name) {
      ++i;
      ++column;
    }
    if (column != counted[first]) {
      damaged(path, "其中的关系");
    }
  }
  const auto listed = std::count_if(objects.begin(), objects.end(), [](const mdb::StoredObject& o) {
    return o.type == mdb::kRelationshipObject;
  });
  if (static_cast<std::size_t>(listed) > relationships) {
    damaged(path, "其中的关系");
  }
}

std::vector<RelationshipRow> readRelationships(MdbHandle* mdb,
                                               const std::vector<mdb::StoredObject>& objects,
                                               const std::string& path) {
  std::vector<RelationshipRow> read;
  std::vector<long> counted;  // each row's count of its relationship's columns
  // Room for a row of each relationship MSysObjects lists, most of which have one column.
  const auto listed = static_cast<std::size_t>(
      std::count_if(objects.begin(), objects.end(),
                    [](const mdb::StoredObject& o) { return o.type == mdb::kRelationshipObject; }));
  read.reserve(listed);
  counted.reserve(listed);
  // Each row's names are moved out of it as it is read.
  const bool whole = mdb::eachRow(
      mdb, mdb::findStoredTable(objects, "MSysRelationships"),
      {"szRelationship", "grbit", "icolumn", "szObject", "szColumn", "szReferencedObject",
       "szReferencedColumn", "ccolumn"},
      [&read, &counted](mdb::Row& row) {
        read.push_back({std::move(row[0]).value_or(""), number(row[1]), number(row[2]),
                        std::move(row[3]).value_or(""), std::move(row[4]).value_or(""),
                        std::move(row[5]).value_or(""), std::move(row[6]).value_or("")});
        counted.push_back(number(row[7]));
      });
  if (!whole) {
    damaged(path, "其中的关系");
  }
  if (std::is_sorted(read.begin(), read.end(), relationshipLess)) {
    checkRelationships(read, {}, counted, objects, path);
    return read;
  }
  // Sorted by position, each row then moved once: a row holds five names, and a thousand of
  // them moved through a merge sort's buffer cost more than reading them.
  std::vector<std::size_t> order(read.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return relationshipLess(read[a], read[b]);
  });
  checkRelationships(read, order, counted, objects, path);
  std::vector<RelationshipRow> out;
  out.reserve(read.size());
  for (const std::size_t i : order) {
    out.push_back(std::move(read[i]));
  }
  return out;
}

// Where each table's rows stand among relationship rows in relationshipLess order: a table's
// rows are next to each other, each relationship's in column order.
class RelationshipRuns {
 public:
  using Rows = std::vector<RelationshipRow>;

  explicit RelationshipRuns(const Rows& sorted) : rows_(sorted) {
    for (std::size_t i = 0; i < sorted.size();) {
      std::size_t end = i + 1;
      while (end < sorted.size() && sorted[end].table == sorted[i].table) {
        ++end;
      }
      runs_.emplace(sorted[i].table, std::pair{i, end});
      i = end;
    }
  }

  // The rows of the relationship `name` of `table`.
  std::pair<Rows::const_iterator, Rows::const_iterator> rows(const std::string& table,
                                                             const std::string& name) const {
    const auto run = runs_.find(table);
    if (run == runs_.end()) {
      return {rows_.end(), rows_.end()};
    }
    auto first = rows_.begin() + static_cast<std::ptrdiff_t>(run->second.first);
    const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(run->second.second);
    first = std::find_if(first, end, [&](const RelationshipRow& r) { return r.name == name; });
    auto last = first;
    while (last != end && last->name == name) {
      ++last;
    }
    return {first, last};
  }

 private:
  const Rows& rows_;
  // Keyed by views of the rows' own names, which outlive this.
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> runs_;
};

bool isTrue(const char* value) {
  if (value == nullptr) {
    return false;
  }
  const std::string v = lowerAscii(value);
  return v == "yes" || v == "true" || v == "-1" || v == "1";
}

std::uint16_t oledbType(int col_type) {
  switch (col_type) {
    case MDB_BOOL:
      return oledb::kBoolean;
    case MDB_BYTE:
      return oledb::kUnsignedTinyInt;
    case MDB_INT:
      return oledb::kSmallInt;
    case MDB_LONGINT:
      return oledb::kInteger;
    case MDB_MONEY:
      return oledb::kCurrency;
    case MDB_FLOAT:
      return oledb::kSingle;
    case MDB_DOUBLE:
      return oledb::kDouble;
    case MDB_DATETIME:
      return oledb::kDate;
    case MDB_BINARY:
    case MDB_OLE:
      return oledb::kBinary;
    case MDB_TEXT:
    case MDB_MEMO:
      return oledb::kWChar;
    case MDB_REPID:
      return oledb::kGuid;
    case MDB_NUMERIC:
      return oledb::kNumeric;
    default:
      return 0;
  }
}

// Takes the name as a C string: most columns have no properties, and they make no string of it.
std::optional<std::string> property(MdbHandle* mdb, const PropertyBlock* block, const char* name) {
  if (block == nullptr) {
    return std::nullopt;
  }
  auto found = block->values.find(name);
  if (found == block->values.end()) {
    return std::nullopt;
  }
  return mdb::propertyText(mdb, found->second);
}

// The column's name is taken from `col`.
Column readColumn(MdbHandle* mdb, mdb::ShapeColumn& col, const PropertyBlock* properties,
                  SourceFormat format) {
  Column c;
  c.name = std::move(col.name);
  c.data_type = oledbType(col.type);
  if (col.type == MDB_TEXT) {
    // Jet 4 stores text as UTF-16: its size is in bytes.
    c.max_length = format == SourceFormat::Jet3 ? col.size : col.size / 2;
  } else if (col.type == MDB_BINARY) {
    c.max_length = col.size;
    c.fixed_length = col.fixed;
  }
  // A Yes/No value is a bit of the row's null bitmap: it is never null (a row of nulls reads No).
  c.nullable = col.type != MDB_BOOL;
  if (properties != nullptr) {  // most columns have none
    c.default_text = property(mdb, properties, "DefaultValue");
    const std::optional<std::string> required = property(mdb, properties, "Required");
    c.nullable = c.nullable && !isTrue(required ? required->c_str() : nullptr);
  }
  c.auto_increment = col.auto_increment;
  c.long_binary = col.type == MDB_OLE;
  if (col.type == MDB_NUMERIC) {
    c.precision = col.precision;
    c.scale = col.scale;
  }
  return c;
}

// A table whose rows could not all be read for the count of early dates: the run says so instead
// of counting short.
void warnUncountedDates(const Table& table, std::vector<std::string>& warnings) {
  if (std::any_of(table.columns.begin(), table.columns.end(),
                  [](const Column& c) { return c.early_dates == kUncountedDates; })) {
    warnings.push_back("表 [" + table.name +
                       "] 的数据页有的已损坏,无法读取其全部行:早于 1753 年的日期没有检查完,"
                       "该表的数据导入可能失败");
  }
}

// SQL Server's datetime starts in 1753: the run says which columns hold earlier dates. `table`
// has the columns of `shape`, in the same order.
void countEarlyDates(MdbHandle* mdb, const mdb::StoredObject& object, const mdb::TableShape& shape,
                     Table& table) {
  const std::optional<std::vector<std::int64_t>> early =
      mdb::countEarlyDates(mdb, mdb::definitionPage(object), shape);
  std::size_t next_date = 0;
  for (std::size_t i = 0; i < shape.columns.size(); ++i) {
    if (shape.columns[i].type == MDB_DATETIME && shape.columns[i].fixed) {
      // kUncountedDates when the table's rows could not all be read: said as a warning.
      table.columns[i].early_dates = early ? (*early)[next_date++] : kUncountedDates;
    }
  }
}

Table readTable(MdbHandle* mdb, const mdb::StoredObject& object, std::uint64_t file_bytes,
                SourceFormat format, const std::string& path, std::vector<UnreadIndex>& unread) {
  Table table;
  table.name = object.name;
  std::vector<PropertyBlock> properties;
  if (object.properties_unread) {
    damaged(path, "表 [" + table.name + "] 的字段属性(默认值、必填等)");
  }
  if (!object.properties.empty()) {
    auto blocks = parsePropertyBlocks(
        object.properties, [mdb](std::string_view bytes) { return mdb::storedText(mdb, bytes); });
    if (!blocks) {
      damaged(path, "表 [" + table.name + "] 的字段属性(默认值、必填等)");
    }
    properties = std::move(*blocks);
  }
  // The first block named after a column holds that column's properties.
  auto propertiesOf = [&](const std::string& column) -> const PropertyBlock* {
    for (const PropertyBlock& block : properties) {
      if (block.name == column) {
        return &block;
      }
    }
    return nullptr;
  };
  std::optional<mdb::TableShape> shape =
      mdb::readTableShape(mdb, mdb::definitionPage(object), file_bytes);
  if (!shape) {
    damaged(path, "表 [" + table.name + "] 的定义");
  }
  table.recorded_rows = shape->rows;
  table.columns.reserve(shape->columns.size());
  for (auto col = shape->columns.begin(); col != shape->columns.end(); ++col) {
    // Jet keeps a table's column names apart without regard to letter case; two that read alike
    // would make one column of two.
    if (std::any_of(shape->columns.begin(), col, [&](const mdb::ShapeColumn& before) {
          return before.name.size() == col->name.size() &&
                 equalsIgnoringAsciiCase(before.name, col->name);
        })) {
      damaged(path, "表 [" + table.name + "] 的定义(两个字段同名 [" + col->name + "])");
    }
  }
  // The shape's names are moved into the table: its columns stand in the same order, and the
  // index keys name them from there.
  for (mdb::ShapeColumn& col : shape->columns) {
    Column c = readColumn(mdb, col, propertiesOf(col.name), format);
    c.ordinal = static_cast<int>(table.columns.size()) + 1;
    table.columns.push_back(std::move(c));
  }
  countEarlyDates(mdb, object, *shape, table);

  table.indexes.reserve(shape->indexes.size());
  for (mdb::ShapeIndex& idx : shape->indexes) {
    if (idx.name.empty() || idx.name.front() == '.') {
      continue;  // Jet's own entries, such as the referenced side of a relationship
    }
    Index index;
    index.name = std::move(idx.name);
    index.primary_key = idx.type == kPrimaryKeyIndex;
    index.unique = (idx.flags & MDB_IDX_UNIQUE) != 0;
    index.columns.reserve(idx.keys.size());
    for (const mdb::ShapeKey& key : idx.keys) {
      index.columns.push_back({table.columns[key.column].name, key.descending});
    }
    if (index.columns.empty()) {
      // The index behind a relationship shares another index; its columns are the
      // relationship's, which the first pass alone reads. It waits for them in its place.
      const bool relationship = idx.type == kRelationshipIndex;
      unread.push_back({index.name, relationship});
      if (!relationship) {
        continue;
      }
    }
    table.indexes.push_back(std::move(index));
  }
  return table;
}

// Finishes a table's indexes once the relationships are known: those behind a relationship
// take its columns, those still without columns are left out and named in a warning, and the
// rest are put in name order.
void finishIndexes(Table& table, const std::vector<UnreadIndex>& unread,
                   const RelationshipRuns& relationships, const std::string& path,
                   std::vector<std::string>& warnings) {
  std::vector<std::string> unreadable;
  auto waiting = table.indexes.begin();
  for (const UnreadIndex& u : unread) {
    if (!u.relationship) {
      unreadable.push_back(u.name);
      continue;
    }
    waiting = std::find_if(waiting, table.indexes.end(),
                           [](const Index& index) { return index.columns.empty(); });
    if (waiting == table.indexes.end() || waiting->name != u.name) {
      damaged(path, "其中的对象(各读取进程读到的内容不一致)");
    }
    const auto [first, last] = relationships.rows(table.name, u.name);
    for (auto rel = first; rel != last; ++rel) {
      waiting->columns.push_back({rel->column, false});
    }
    if (waiting->columns.empty()) {
      unreadable.push_back(u.name);
    }
    ++waiting;
  }
  if (std::find_if(waiting, table.indexes.end(), [](const Index& index) {
        return index.columns.empty();
      }) != table.indexes.end()) {
    damaged(path, "其中的对象(各读取进程读到的内容不一致)");
  }
  std::erase_if(table.indexes, [](const Index& index) { return index.columns.empty(); });
  if (!unreadable.empty()) {
    std::string names;
    for (const std::string& n : unreadable) {
      names += (names.empty() ? "" : ", ") + n;
    }
    warnings.push_back("表 [" + table.name + "] 的索引 " + names +
                       " 在文件中找不到其键列,已略过;其余内容照常读取。");
  }
  const auto byName = [](const Index& a, const Index& b) { return nameLess(a.name, b.name); };
  // A table has a handful of indexes: inserted in place, in order, without the merge sort's
  // buffer.
  for (auto it = table.indexes.begin(); it != table.indexes.end(); ++it) {
    std::rotate(std::upper_bound(table.indexes.begin(), it, *it, byName), it, it + 1);
  }
}

// The key of `table` that the relationship's rows [first, last) refer to: its primary key, else
// a unique index, over the same columns in any order, without regard to letter case.
std::optional<std::string> referencedKey(const Table& table,
                                         std::span<const RelationshipRow> relationship) {
  std::multiset<std::string> wanted;
  if (relationship.size() > 1) {
    for (const RelationshipRow& row : relationship) {
      wanted.insert(lowerAscii(row.referenced_column));
    }
  }
  // Most keys have one column: that needs no copies.
  auto matches = [&](const Index& index) {
    if (index.columns.size() != relationship.size()) {
      return false;
    }
    if (relationship.size() == 1) {
      return equalsIgnoringAsciiCase(index.columns.front().name,
                                     relationship.front().referenced_column);
    }
    std::multiset<std::string> have;
    for (const IndexColumn& c : index.columns) {
      have.insert(lowerAscii(c.name));
    }
    return have == wanted;
  };
  for (const Index& index : table.indexes) {
    if (index.primary_key && matches(index)) {
      return index.name;
    }
  }
  for (const Index& index : table.indexes) {
    if (index.unique && matches(index)) {
      return index.name;
    }
  }
  return std::nullopt;
}

// The relationships' rows become foreign-key rows; their names are moved out of them.
void addForeignKeys(Catalogue& cat, std::vector<RelationshipRow>& relationships) {
  // Keyed by views of the tables' own names: the tables stay where they are meanwhile.
  std::unordered_map<std::string_view, Table*> tables;
  tables.reserve(cat.tables.size());
  for (Table& t : cat.tables) {
    tables.emplace(t.name, &t);
  }
  auto findTable = [&](const std::string& name) -> Table* {
    auto found = tables.find(name);
    return found == tables.end() ? nullptr : found->second;
  };
  // Room for every row at once: a row holds eight names, and a thousand of them moved each time
  // the list doubles cost more than the rows themselves.
  cat.foreign_keys.reserve(cat.foreign_keys.size() + relationships.size());
  for (std::size_t i = 0; i < relationships.size();) {
    std::size_t end = i;
    while (end < relationships.size() && relationships[end].name == relationships[i].name &&
           relationships[end].table == relationships[i].table) {
      ++end;
    }
    const RelationshipRow& first = relationships[i];
    Table* fk_table = findTable(first.table);
    Table* pk_table = findTable(first.referenced_table);
    if ((first.grbit & kRelNotEnforced) == 0 && fk_table != nullptr && pk_table != nullptr) {
      const std::optional<std::string> pk_name =
          referencedKey(*pk_table, std::span(relationships).subspan(i, end - i));
      for (Index& index : fk_table->indexes) {
        if (index.name == first.name) {
          index.foreign_key = true;
        }
      }
      const char* const update_rule = (first.grbit & kRelCascadeUpdate) ? "CASCADE" : "NO ACTION";
      const char* const delete_rule = (first.grbit & kRelCascadeDelete) ? "CASCADE" : "NO ACTION";
      for (std::size_t k = i; k < end; ++k) {
        RelationshipRow& rel = relationships[k];
        // Made in its place, each name moved in.
        ForeignKeyRow& row = cat.foreign_keys.emplace_back();
        row.fk_table = std::move(rel.table);
        row.fk_name = std::move(rel.name);
        row.fk_column = std::move(rel.column);
        row.pk_table = std::move(rel.referenced_table);
        row.pk_column = std::move(rel.referenced_column);
        row.update_rule = update_rule;
        row.delete_rule = delete_rule;
        row.pk_name = pk_name;
      }
    }
    i = end;
  }
}

std::vector<StoredQuery> readQueries(MdbHandle* mdb, const std::vector<mdb::StoredObject>& objects,
                                     const std::string& path) {
  std::map<long, std::vector<QueryRow>> rows_by_id;
  const auto query_rows =
      mdb::readRows(mdb, mdb::findStoredTable(objects, "MSysQueries"),
                    {"ObjectId", "Attribute", "Name1", "Name2", "Expression", "Flag"});
  if (!query_rows) {
    damaged(path, "其中保存的查询");
  }
  for (const mdb::Row& row : *query_rows) {
    rows_by_id[number(row[0])].push_back(
        {static_cast<int>(number(row[1])), row[2], row[3], row[4], number(row[5])});
  }
  std::vector<StoredQuery> out;
  for (const mdb::StoredObject& object : objects) {
    if (object.type != mdb::kQueryObject || object.name.empty()) {
      continue;
    }
    auto found = rows_by_id.find(object.id);
    if (found == rows_by_id.end()) {
      damaged(path, "其中保存的查询");  // MSysObjects lists it, MSysQueries lost its rows
    }
    out.push_back({object.name, object.flags, found->second});
  }
  return out;
}

void addViews(Catalogue& cat, const std::vector<StoredQuery>& queries) {
  // Stored queries by name, for queries that read other queries.
  std::map<std::string, const std::vector<QueryRow>*> by_name;
  std::vector<std::string> selects;
  for (const StoredQuery& query : queries) {
    by_name[lowerAscii(query.name)] = &query.rows;
    if ((query.flags & kQueryKindMask) == kSelectKind && isPlainSelect(query.rows)) {
      selects.push_back(query.name);
    }
  }

  std::set<std::string> in_progress;  // a query that reads itself, directly or not, ends here
  // Tables by name without regard to letter case; the first in name order wins.
  std::unordered_map<std::string, const Table*> tables;
  for (const Table& t : cat.tables) {
    tables.emplace(lowerAscii(t.name), &t);
  }
  ColumnLookup columns_of = [&](const std::string& name) -> std::vector<std::string> {
    if (auto table = tables.find(lowerAscii(name)); table != tables.end()) {
      std::vector<std::string> names;
      for (const Column& c : table->second->columns) {
        names.push_back(c.name);
      }
      return names;
    }
    auto query = by_name.find(lowerAscii(name));
    if (query == by_name.end() || !in_progress.insert(query->first).second) {
      return {};
    }
    std::vector<std::string> names = jetResultColumns(*query->second, columns_of);
    in_progress.erase(query->first);
    return names;
  };

  std::sort(selects.begin(), selects.end(), nameLess);
  for (const std::string& name : selects) {
    const std::vector<QueryRow>& rows = *by_name[lowerAscii(name)];
    cat.views.push_back({name, jetSelectSql(rows), jetResultColumns(rows, columns_of)});
  }

  // Every stored query, of whatever kind.
  for (const StoredQuery& stored : queries) {
    const std::optional<QueryKind> kind = queryKindOf(stored.flags);
    if (!kind) {
      cat.warnings.push_back("查询 [" + stored.name + "] 的类型无法识别(Flags " +
                             std::to_string(stored.flags) + "),未读取");
      continue;
    }
    Query query{stored.name,
                *kind,
                jetQuerySql(stored.rows, *kind, cat.format != SourceFormat::Jet3),
                jetQueryParameters(stored.rows),
                {}};
    switch (*kind) {
      case QueryKind::Select:
        query.columns = jetResultColumns(stored.rows, columns_of);
        break;
      case QueryKind::Union:
        query.columns = jetUnionColumns(stored.rows);
        break;
      case QueryKind::Crosstab:
        query.columns = jetCrosstabColumns(stored.rows, columns_of);
        break;
      default:
        break;
    }
    cat.queries.push_back(std::move(query));
  }
  std::stable_sort(cat.queries.begin(), cat.queries.end(),
                   [](const Query& a, const Query& b) { return nameLess(a.name, b.name); });
}

}  // namespace

CataloguePart readCataloguePart(const std::string& path, SourceFormat format, unsigned pass,
                                unsigned passes) {
  struct Keep final : TableSink {
    explicit Keep(std::vector<Table>& kept) : tables(kept) {}
    void expect(std::size_t n) override { tables.reserve(n); }
    void take(Table table) override { tables.push_back(std::move(table)); }
    std::vector<Table>& tables;
  };
  std::vector<Table> tables;
  Keep keep(tables);
  CataloguePart part = readCataloguePart(path, format, pass, passes, keep);
  part.tables = std::move(tables);
  return part;
}

CataloguePart readCataloguePart(const std::string& path, SourceFormat format, unsigned pass,
                                unsigned passes, TableSink& tables) {
  CataloguePart part;
  const QuietStderr quiet;
  mdb::Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!mdb) {
    damaged(path, "");
  }
  mdb::readPagesDirectly(mdb.get());
  if (pass == 0) {
    mdb::readInOrderIfUncached(mdb.get());
  }
  mdb_set_boolean_fmt_numbers(mdb.get());
  // Query expressions are memo fields; libmdb cuts a bound value at the bind size (16 KiB by
  // default), and Jet allows query texts of up to 64 K characters.
  mdb_set_bind_size(mdb.get(), kBindSize);
  // libmdb passes over a page that the page map of a table lists but that is not one of the
  // table's data pages (as a damaged page is not), saying so only on stderr: the rows on it would
  // be missing. Looked at after each system table is read, to name what is damaged.
  // Only what libmdb said since the last look counts: the tables' own rows, read for their
  // dates, are not system tables.
  std::size_t said_before = 0;
  const auto checkPagesRead = [&](const std::string& what) {
    const std::string said = quiet.captured();
    if (said.find("from map doesn't match", said_before) != std::string::npos) {
      damaged(path, what);
    }
    said_before = said.size();
  };
  // MSysObjects is read once; every table and query is found through this list.
  const auto objects = mdb::readStoredObjects(mdb.get());
  if (!objects || objects->empty()) {
    damaged(path, "其中的对象列表");
  }
  checkPagesRead("其中的对象列表");
  // The first pass alone reads the relationships, before the tables as a single pass always has.
  if (pass == 0) {
    part.relationships = readRelationships(mdb.get(), *objects, path);
    checkPagesRead("其中的关系");
  }
  const std::uint64_t file_bytes = mdb::fileBytes(mdb.get());
  std::size_t position = 0;
  std::size_t ours = 0;
  for (const mdb::StoredObject& object : *objects) {
    if (mdb::isUserTable(object) && passOf(position++, passes) == pass) {
      ++ours;
    }
  }
  tables.expect(ours);
  part.unread_indexes.reserve(ours);
  position = 0;
  for (const mdb::StoredObject& object : *objects) {
    if (!mdb::isUserTable(object)) {
      continue;
    }
    if (passOf(position++, passes) != pass) {
      continue;
    }
    std::vector<UnreadIndex> unread;
    tables.take(readTable(mdb.get(), object, file_bytes, format, path, unread));
    part.unread_indexes.push_back(std::move(unread));
  }
  said_before = quiet.captured().size();
  if (pass == 0) {
    part.queries = readQueries(mdb.get(), *objects, path);
    checkPagesRead("其中保存的查询");
  }
  // A file cut short reads as if the missing pages were empty: libmdb says so only on stderr.
  if (quiet.captured().find("beyond EOF") != std::string::npos) {
    damaged(path, "其中的对象(文件不完整,缺少文件末尾的数据页)");
  }
  return part;
}

unsigned passOf(std::size_t position, unsigned passes) {
  if (passes == 2) {
    const std::size_t at = position % 5;
    return at == 0 || at == 3 ? 0 : 1;
  }
  return passes == 0 ? 0 : static_cast<unsigned>(position % passes);
}

Catalogue assembleCatalogue(const std::string& path, SourceFormat format,
                            std::vector<CataloguePart> parts) {
  Catalogue cat;
  cat.file = path;
  cat.format = format;
  const auto passes = static_cast<unsigned>(parts.size());
  std::size_t total = 0;
  for (const CataloguePart& part : parts) {
    if (part.unread_indexes.size() != part.tables.size()) {
      damaged(path, "其中的对象(各读取进程读到的内容不一致)");
    }
    total += part.tables.size();
  }
  // Each pass read the tables passOf gives it, and no others.
  std::vector<std::size_t> expected(passes, 0);
  for (std::size_t position = 0; position < total; ++position) {
    ++expected[passOf(position, passes)];
  }
  for (unsigned p = 0; p < passes; ++p) {
    if (parts[p].tables.size() != expected[p]) {
      damaged(path, "其中的对象(各读取进程读到的内容不一致)");
    }
  }
  static const std::vector<RelationshipRow> kNone;
  const std::vector<RelationshipRow>& relationships =
      parts.empty() ? kNone : parts.front().relationships;
  // The reading pass sorts them; an index behind a relationship is found by that order.
  if (!std::is_sorted(relationships.begin(), relationships.end(), relationshipLess)) {
    damaged(path, "其中的对象(各读取进程读到的内容不一致)");
  }
  const RelationshipRuns runs(relationships);
  cat.tables.reserve(total);
  std::vector<std::size_t> taken(passes, 0);
  for (std::size_t position = 0; position < total; ++position) {
    const unsigned p = passOf(position, passes);
    const std::size_t at = taken[p]++;
    cat.tables.push_back(std::move(parts[p].tables[at]));
    finishIndexes(cat.tables.back(), parts[p].unread_indexes[at], runs, path, cat.warnings);
    warnUncountedDates(cat.tables.back(), cat.warnings);
  }
  const auto byTableName = [](const Table& a, const Table& b) { return nameLess(a.name, b.name); };
  // Tables are often stored in name order already; a merge sort would still move each a dozen
  // times.
  if (!std::is_sorted(cat.tables.begin(), cat.tables.end(), byTableName)) {
    std::stable_sort(cat.tables.begin(), cat.tables.end(), byTableName);
  }
  // Jet keeps table names apart without regard to letter case; two that read alike would make
  // one table of two.
  const auto alike = std::adjacent_find(
      cat.tables.begin(), cat.tables.end(),
      [](const Table& a, const Table& b) { return equalsIgnoringAsciiCase(a.name, b.name); });
  if (alike != cat.tables.end()) {
    damaged(path, "其中的对象列表(两个表同名 [" + alike->name + "])");
  }
  if (!parts.empty()) {
    addForeignKeys(cat, parts.front().relationships);
    addViews(cat, parts.front().queries);
  }
  return cat;
}

Catalogue readCatalogue(const std::string& path, SourceFormat format) {
  std::vector<CataloguePart> parts;
  parts.push_back(readCataloguePart(path, format, 0, 1));
  return assembleCatalogue(path, format, std::move(parts));
}

}  // namespace lumbrel
