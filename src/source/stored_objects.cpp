#include "source/stored_objects.h"

#include "source/table_definition.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace lumbrel::mdb {
namespace {

// Flags of Jet's own tables and of hidden system objects.
constexpr long kSystemFlags = 0x80000002L;
constexpr long kKindMask = 0x7F;
constexpr unsigned long kPageMask = 0x00FFFFFF;
// MSysObjects always starts on this page.
constexpr unsigned long kObjectsPage = 2;

bool startsWithMsys(const std::string& name) {
  return name.size() >= 4 && g_ascii_strncasecmp(name.c_str(), "msys", 4) == 0;
}

struct Freer {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

bool isUserTable(const StoredObject& object) {
  return object.type == kTableObject && (object.flags & kSystemFlags) == 0 &&
         !startsWithMsys(object.name);
}

unsigned long definitionPage(const StoredObject& object) {
  return static_cast<unsigned long>(object.id) & kPageMask;
}

const StoredObject* findStoredTable(const std::vector<StoredObject>& objects,
                                    const std::string& name) {
  for (const StoredObject& object : objects) {
    if (object.type == kTableObject && g_ascii_strcasecmp(object.name.c_str(), name.c_str()) == 0) {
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
  const char* const names[] = {"Id", "Name", "Type", "Flags", "LvProp"};
  constexpr std::size_t kColumns = std::size(names);
  // Bound buffers must stay where they are while rows are fetched.
  std::vector<BindBuffer> buffers;
  for (std::size_t i = 0; i < kColumns; ++i) {
    buffers.emplace_back(mdb->bind_size);
  }
  int lengths[kColumns] = {};
  MdbColumn* properties = nullptr;
  for (std::size_t i = 0; i < kColumns; ++i) {
    bool bound = false;
    for (unsigned int c = 0; c < table->num_cols && !bound; ++c) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
      if (std::strcmp(col->name, names[i]) == 0) {
        bound = mdb_bind_column(table.get(), static_cast<int>(c + 1), buffers[i].data(),
                                &lengths[i]) != -1;
        if (i == 4) {
          properties = col;
        }
      }
    }
    if (!bound) {
      return std::nullopt;
    }
  }
  std::vector<StoredObject> objects;
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    StoredObject object;
    object.id = std::strtol(buffers[0].c_str(), nullptr, 10);
    object.name = buffers[1].c_str();
    object.type = std::strtol(buffers[2].c_str(), nullptr, 10);
    object.flags = std::strtol(buffers[3].c_str(), nullptr, 10);
    if (object.name.size() > MDB_MAX_OBJ_NAME) {
      return std::nullopt;  // longer than any name Jet writes
    }
    if (isUserTable(object) && properties->cur_value_len > 0) {
      std::size_t size = 0;
      const std::unique_ptr<void, Freer> bytes(mdb_ole_read_full(mdb, properties, &size));
      if (!bytes) {
        return std::nullopt;
      }
      object.properties.assign(static_cast<const char*>(bytes.get()), size);
    }
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace lumbrel::mdb
