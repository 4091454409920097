#pragma once

#include <string>
#include <vector>

#include "source/catalogue.h"

// Names from the file that hold a control character. Access never writes one, but a file written
// by another program may, and a line break in a name would end the line it stands on: in the
// script a line that reads "go" would start a batch of its own, in the page it would leave a
// string literal open. Such objects are left out of the run, each with a sentence for the user.
namespace lumbrel {

// Whether any table, column, index, relationship or query (name, result column or definition)
// holds a control character where none may be.
bool holdsControlNames(const Catalogue& cat);

// Removes from the catalogue every object whose name holds a control character, and whatever
// cannot stand without it: the indexes and relationships of a table or column left out, the
// queries whose name, result columns or definition hold one (a definition's own line breaks and
// tabs excepted). Returns one sentence per object left out, the names shown with visible
// escapes. The catalogue's lookup is rebuilt.
std::vector<std::string> leaveOutControlNames(Catalogue& cat);

}  // namespace lumbrel
