#pragma once

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// Has libmdb read the open file's pages with one pread each. libmdb reads a page through its
// stdio stream with a seek to the end of the file (a stat and a seek, to check that the page is
// there), a second seek and a read: three of the four system calls of every page read. The
// stream is replaced by one whose seeks are arithmetic on the file's size, taken once. When that
// cannot be set up the handle reads as before.
void readPagesDirectly(MdbHandle* mdb);

// Which of libmdb's page buffers a page is read into.
enum class PageBuffer { Main, Alternate };

// Reads page `page` into the handle's pg_buf (as mdb_read_pg does, which it then knows as its
// current page) or alt_pg_buf (as mdb_read_alt_pg does) and returns that buffer; nullptr when
// the page cannot be read whole. Where readPagesDirectly set the handle up and the page needs no
// decoding (a file with a database key has its pages encoded), with one pread of its own rather
// than libmdb's seeks and stdio; otherwise through libmdb, which then says what it says of a page
// beyond the end of the file.
const unsigned char* readPage(MdbHandle* mdb, unsigned long page, PageBuffer buffer);

}  // namespace lumbrel::mdb
