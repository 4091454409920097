#pragma once

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// Has libmdb read the open file's pages with one pread each. libmdb reads a page through its
// stdio stream with a seek to the end of the file (a stat and a seek, to check that the page is
// there), a second seek and a read: three of the four system calls of every page read. The
// stream is replaced by one whose seeks are arithmetic on the file's size, taken once. When that
// cannot be set up the handle reads as before.
void readPagesDirectly(MdbHandle* mdb);

}  // namespace lumbrel::mdb
