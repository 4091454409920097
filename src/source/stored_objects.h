#pragma once

#include <optional>
#include <string>
#include <vector>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// One row of MSysObjects: the file's list of tables, queries, forms and the rest.
struct StoredObject {
  long id = 0;
  std::string name;
  long type = 0;  // kTableObject, kQueryObject, or another kind
  long flags = 0;
  std::string properties;  // LvProp, read for user tables only
  // LvProp holds a value whose bytes could not be read whole (a page it lies on is damaged).
  bool properties_unread = false;
};

// Object kinds as MSysObjects.Type stores them.
inline constexpr long kTableObject = 1;
inline constexpr long kQueryObject = 5;
inline constexpr long kRelationshipObject = 8;

// A table of the user's, not one of Jet's own nor a hidden one, as MSysObjects' Flags say.
bool isUserTable(const StoredObject& object);

// The first page of a table's definition.
unsigned long definitionPage(const StoredObject& object);

// Every row of MSysObjects, read once, in stored order; nullopt when it cannot be read, or when
// fewer rows are read than its definition counts.
std::optional<std::vector<StoredObject>> readStoredObjects(MdbHandle* mdb);

// A table of the file by name, compared without regard to ASCII letter case as Jet does.
const StoredObject* findStoredTable(const std::vector<StoredObject>& objects,
                                    const std::string& name);

// A catalogue entry through which libmdb reads the object's definition; it must outlive every
// table definition read through it.
MdbCatalogEntry catalogueEntry(MdbHandle* mdb, const StoredObject& object);

}  // namespace lumbrel::mdb
