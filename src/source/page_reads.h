#pragma once

#include <cstdint>
#include <optional>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// Has libmdb read the open file's pages with one pread each. libmdb reads a page through its
// stdio stream with a seek to the end of the file (a stat and a seek, to check that the page is
// there), a second seek and a read: three of the four system calls of every page read. The
// stream is replaced by one whose seeks are arithmetic on the file's size, taken once. When that
// cannot be set up the handle reads as before.
// How readPage reads a page of a handle set up so: where it lies in the file mapped into memory,
// or copied with a pread into libmdb's buffer (as it also is where no mapping is to be had).
enum class PageAccess { Mapped, Copied };
void readPagesDirectly(MdbHandle* mdb, PageAccess access = PageAccess::Mapped);

// Reads the open file through once, in order, into /dev/null (which copies nothing), when the
// system holds less than half of a sample of its pages spread over it, and it is at most 64 MB (a
// larger one's catalogue may lie in a small part of it). The system keeps what is read in order in
// large blocks (folios), where the file system allows; what scattered reads bring in first (the
// catalogue's own, through libmdb and through the mapped windows) it keeps in single pages, and
// each mapped page then costs the faults and the unmapping one at a time, in this run and in every
// later one (bench/results/mdbtools-comparison.md). For a handle that readPagesDirectly set up to
// map its pages; anything that fails leaves the file to be read as before. Once per run, before the
// catalogue: asking the system what it holds of a sample of the file takes a few microseconds.
void readInOrderIfUncached(MdbHandle* mdb);

// The size of the open file, as taken when readPagesDirectly set the handle up; nullopt for a
// handle not set up so.
std::optional<std::uint64_t> directFileBytes(MdbHandle* mdb);

// Which of libmdb's page buffers a page is read into.
enum class PageBuffer { Main, Alternate };

// Page `page` of the open file, for reading only; nullptr when the page cannot be read whole. The
// bytes stay valid until the next readPage for the same buffer (`buffer` says which: two pages,
// one for each, can be read side by side). Where readPagesDirectly set the handle up and the page
// needs no decoding (a file with a database key has its pages encoded), the page is read where
// it lies in a stretch of the file mapped into memory, without a copy, and libmdb's buffers are
// left as they are; where no mapping is to be had, with one pread into pg_buf (which libmdb then
// knows as its current page) or alt_pg_buf. Otherwise through libmdb (mdb_read_pg or
// mdb_read_alt_pg), which then says what it says of a page beyond the end of the file.
const unsigned char* readPage(MdbHandle* mdb, unsigned long page, PageBuffer buffer);

}  // namespace lumbrel::mdb
