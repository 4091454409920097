#include "source/page_reads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "source/mdb_raii.h"
#include "source/quiet_stderr.h"
#include "source/table_definition.h"
#include "support/fixture_path.h"

namespace lumbrel::mdb {
namespace {

// Read a page at a time through the replaced stream, a file gives libmdb what it holds, page by
// page in any order, and no page past its end.
TEST(PageReads, GiveLibmdbThePagesTheFileHolds) {
  for (const char* name : {"real/indexTestV1997.mdb", "real/compIndexTestV2000.mdb"}) {
    SCOPED_TRACE(name);
    const std::string path = testing::fixture(name);
    const std::vector<char> bytes = testing::bytesOf(path);
    Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    readPagesDirectly(mdb.get());
    EXPECT_EQ(fileBytes(mdb.get()), bytes.size());
    const auto page = static_cast<std::size_t>(mdb->fmt->pg_size);
    const std::size_t pages = bytes.size() / page;
    // Backwards, then forwards from the middle: every read seeks.
    std::vector<std::size_t> order;
    for (std::size_t p = pages; p-- > 1;) {
      order.push_back(p);
    }
    for (std::size_t p = pages / 2; p < pages; ++p) {
      order.push_back(p);
    }
    for (const std::size_t p : order) {
      ASSERT_EQ(mdb_read_pg(mdb.get(), static_cast<unsigned long>(p)), static_cast<ssize_t>(page));
      ASSERT_EQ(std::memcmp(mdb->pg_buf, bytes.data() + p * page, page), 0) << "page " << p;
    }
    // A page that starts past the end is refused (libmdb says "beyond EOF"); one that starts
    // at the end reads, as through libmdb's own stream, as a page of zeros.
    const QuietStderr quiet;
    EXPECT_EQ(mdb_read_pg(mdb.get(), static_cast<unsigned long>(pages + 1)), 0);
    EXPECT_NE(quiet.captured().find("beyond EOF"), std::string::npos);
  }
}

}  // namespace
}  // namespace lumbrel::mdb
