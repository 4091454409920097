#include "source/stored_objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/text.h"
#include "source/little_endian.h"
#include "source/row_cells.h"
#include "source/table_definition.h"
#include "source/table_fetch.h"

namespace lumbrel::mdb {
namespace {

// Flags of Jet's own tables and of hidden system objects.
constexpr long kSystemFlags = 0x80000002L;
constexpr long kKindMask = 0x7F;
constexpr unsigned long kPageMask = 0x00FFFFFF;
// MSysObjects always starts on this page.
constexpr unsigned long kObjectsPage = 2;
// No row of a table takes fewer bytes of its page than this.
constexpr std::size_t kLeastRowBytes = 8;
// A long value's header starts with its length in three bytes; the fourth holds flags.
constexpr std::uint32_t kLongValueLength = 0x00FFFFFF;

struct Freer {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

bool isUserTable(const StoredObject& object) {
  // Known by its flags, not its name: a user may call a table MSysSettings.
  return object.type == kTableObject && (object.flags & kSystemFlags) == 0;
}

unsigned long definitionPage(const StoredObject& object) {
  return static_cast<unsigned long>(object.id) & kPageMask;
}

const StoredObject* findStoredTable(const std::vector<StoredObject>& objects,
                                    const std::string& name) {
  for (const StoredObject& object : objects) {
    if (object.type == kTableObject && equalsIgnoringAsciiCase(object.name, name)) {
      return &object;
    }
  }
  return nullptr;
}

MdbCatalogEntry catalogueEntry(MdbHandle* mdb, const StoredObject& object) {
  MdbCatalogEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.mdb = mdb;
  entry.object_type = static_cast<int>(object.type & kKindMask);
  entry.table_pg = definitionPage(object);
  entry.flags = static_cast<int>(object.flags);
  // Names longer than libmdb's field were refused when the objects were read.
  object.name.copy(entry.object_name, MDB_MAX_OBJ_NAME);
  return entry;
}

// The property block of the row fetched last, whose bound header is in `buffer`. libmdb reads
// what it finds of a value on other pages and stops quietly at a page it cannot read; the header
// says how long the value is, and a value read short is marked unread. False when libmdb cannot
// read it at all.
bool readProperties(MdbHandle* mdb, MdbColumn* properties, const BindBuffer& buffer,
                    StoredObject& object) {
  const std::uint32_t length =
      littleEndian(reinterpret_cast<const unsigned char*>(buffer.c_str()), 4) & kLongValueLength;
  std::size_t size = 0;
  const std::unique_ptr<void, Freer> bytes(mdb_ole_read_full(mdb, properties, &size));
  if (!bytes) {
    return false;
  }
  if (size != length) {
    object.properties_unread = true;
  } else {
    object.properties.assign(static_cast<const char*>(bytes.get()), size);
  }
  return true;
}

std::optional<std::vector<StoredObject>> readStoredObjects(MdbHandle* mdb) {
  StoredObject self;
  self.name = "MSysObjects";
  self.type = kTableObject;
  self.id = static_cast<long>(kObjectsPage);
  MdbCatalogEntry entry = catalogueEntry(mdb, self);
  TableDef table(mdb_read_table(&entry));
  if (!table || !hasUsablePageMap(*table) || !mdb_read_columns(table.get())) {
    return std::nullopt;
  }
  enum Field { kId, kName, kType, kFlags, kProperties, kFields };
  const char* const names[kFields] = {"Id", "Name", "Type", "Flags", "LvProp"};
  // Text and whole numbers are read from the row's page; the properties (an OLE value read in
  // pieces by libmdb) are bound, and their buffer must stay where it is while rows are
  // fetched. libmdb converts a bound value inside its fetch, wherever a damaged row points: a
  // column of another kind than Jet gives it means a damaged definition, not a value to convert.
  BindBuffer properties_buffer(mdb->bind_size);
  int properties_length = 0;
  MdbColumn* columns[kFields] = {};
  std::optional<RowCell> cells[kFields];
  for (int i = 0; i < kFields; ++i) {
    columns[i] = findColumn(*table, names[i]);
    if (columns[i] == nullptr) {
      return std::nullopt;
    }
    if (i == kProperties) {
      if (columns[i]->col_type != MDB_OLE ||
          bindColumn(table.get(), names[i], properties_buffer, &properties_length) == nullptr) {
        return std::nullopt;
      }
    } else if (RowCell::readable(*columns[i])) {
      cells[i].emplace(mdb, columns[i]);
    } else {
      return std::nullopt;
    }
  }
  // A field's text in the row fetched last, "" when null; false when its bytes are damaged.
  const auto field = [&](int i, std::string& out) {
    std::optional<std::string> value;
    if (!cells[i]->read(value)) {
      return false;
    }
    out = value ? std::move(*value) : std::string();
    return true;
  };
  MdbColumn* properties = columns[kProperties];
  std::vector<StoredObject> objects;
  // Room for the rows the definition counts, within what the file could hold: a thousand tables
  // are not moved a dozen times as the list grows.
  objects.reserve(std::min<std::size_t>(table->num_rows, fileBytes(mdb) / kLeastRowBytes));
  TableFetch rows(table.get(), std::vector<MdbColumn*>(columns, columns + kFields));
  while (rows.next()) {
    StoredObject object;
    if (!cells[kId]->readWhole(object.id) || !field(kName, object.name) ||
        !cells[kType]->readWhole(object.type) || !cells[kFlags]->readWhole(object.flags)) {
      return std::nullopt;
    }
    if (object.name.size() > MDB_MAX_OBJ_NAME) {
      return std::nullopt;  // longer than any name Jet writes
    }
    if (isUserTable(object) && properties->cur_value_len > 0 &&
        !readProperties(mdb, properties, properties_buffer, object)) {
      return std::nullopt;
    }
    objects.push_back(std::move(object));
  }
  // Fewer rows than the definition counts: libmdb passed over some that it could not read.
  if (objects.size() < table->num_rows) {
    return std::nullopt;
  }
  return objects;
}

}  // namespace lumbrel::mdb
