#include "source/page_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_fd.h"
#include "source/catalogue_reader.h"
#include "source/mdb_raii.h"
#include "source/quiet_stderr.h"
#include "source/table_definition.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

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

// The catalogue reader's own page reads give the bytes libmdb's would; a page read for one
// buffer stays readable while a page is read for the other; and libmdb never takes its buffer
// for a page it does not hold.
TEST(PageReads, ReadPageGivesWhatLibmdbsPageReadsGive) {
  const std::string path = testing::fixture("real/indexTestV1997.mdb");
  const std::vector<char> bytes = testing::bytesOf(path);
  enum class Way { Mapped, Copied, Stream };
  for (const Way way : {Way::Mapped, Way::Copied, Way::Stream}) {
    SCOPED_TRACE(way == Way::Mapped   ? "mapped"
                 : way == Way::Copied ? "copied with a pread"
                                      : "through libmdb's stream");
    Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    if (way != Way::Stream) {
      readPagesDirectly(mdb.get(), way == Way::Mapped ? PageAccess::Mapped : PageAccess::Copied);
    }
    const auto page = static_cast<std::size_t>(mdb->fmt->pg_size);
    const std::size_t pages = bytes.size() / page;
    ASSERT_GE(pages, 4U);
    for (std::size_t p = 1; p < pages; ++p) {
      const unsigned char* main =
          readPage(mdb.get(), static_cast<unsigned long>(p), PageBuffer::Main);
      ASSERT_NE(main, nullptr);
      ASSERT_EQ(std::memcmp(main, bytes.data() + p * page, page), 0) << "page " << p;
      const unsigned long other = static_cast<unsigned long>(pages - p);
      const unsigned char* alternate = readPage(mdb.get(), other, PageBuffer::Alternate);
      ASSERT_NE(alternate, nullptr);
      ASSERT_EQ(std::memcmp(alternate, bytes.data() + other * page, page), 0) << "page " << other;
      ASSERT_EQ(std::memcmp(main, bytes.data() + p * page, page), 0) << "page " << p;
      if (mdb->cur_pg != 0) {
        ASSERT_EQ(std::memcmp(mdb->pg_buf, bytes.data() + mdb->cur_pg * page, page), 0);
      }
      // A copy into libmdb's buffer: libmdb knows which page it holds.
      if (way != Way::Mapped) {
        ASSERT_EQ(mdb->cur_pg, p);
      }
    }
    // libmdb reads page 1, then page 2 comes in through readPage: libmdb's own read of page 1
    // must give page 1, whatever its buffer was used for.
    ASSERT_EQ(mdb_read_pg(mdb.get(), 1), static_cast<ssize_t>(page));
    ASSERT_NE(readPage(mdb.get(), 2, PageBuffer::Main), nullptr);
    ASSERT_EQ(mdb_read_pg(mdb.get(), 1), static_cast<ssize_t>(page));
    EXPECT_EQ(std::memcmp(mdb->pg_buf, bytes.data() + page, page), 0);
    // A page libmdb read itself is given as it holds it.
    ASSERT_EQ(mdb_read_pg(mdb.get(), 3), static_cast<ssize_t>(page));
    const unsigned char* third = readPage(mdb.get(), 3, PageBuffer::Main);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(std::memcmp(third, bytes.data() + 3 * page, page), 0);
    // Past the end, libmdb's answer: no page, and its message.
    const QuietStderr quiet;
    EXPECT_EQ(readPage(mdb.get(), static_cast<unsigned long>(pages + 1), PageBuffer::Main),
              nullptr);
    EXPECT_NE(quiet.captured().find("beyond EOF"), std::string::npos);
  }
}

// In a file of many megabytes, read far and wide: the page last read for one buffer stays
// readable however many pages, anywhere in the file, are read for the other in the meantime.
TEST(PageReads, APageStaysReadableUntilTheNextReadForItsBuffer) {
  const std::string path = testing::fixture("synthetic/schema1000.mdb");
  const std::vector<char> bytes = testing::bytesOf(path);
  Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(mdb);
  readPagesDirectly(mdb.get());
  const auto page = static_cast<std::size_t>(mdb->fmt->pg_size);
  const std::size_t pages = bytes.size() / page;
  ASSERT_GT(pages * page, std::size_t{16} << 20);
  const auto same = [&](const unsigned char* read, std::size_t p) {
    return read != nullptr && std::memcmp(read, bytes.data() + p * page, page) == 0;
  };
  // Each step reads one page for a buffer, then pages a megabyte or more apart for the other.
  constexpr std::size_t kSpread = 300;
  for (const PageBuffer kept : {PageBuffer::Main, PageBuffer::Alternate}) {
    const PageBuffer other = kept == PageBuffer::Main ? PageBuffer::Alternate : PageBuffer::Main;
    for (std::size_t p = 1; p < pages; p += 97) {
      const unsigned char* held = readPage(mdb.get(), static_cast<unsigned long>(p), kept);
      ASSERT_TRUE(same(held, p)) << "page " << p;
      for (std::size_t k = 1; k <= 8; ++k) {
        const std::size_t q = (p + k * kSpread) % (pages - 1) + 1;
        ASSERT_TRUE(same(readPage(mdb.get(), static_cast<unsigned long>(q), other), q))
            << "page " << q;
        ASSERT_TRUE(same(held, p)) << "page " << p << " after page " << q;
      }
    }
  }
}

// A file with a database key has every page but the first encoded: those pages are read through
// libmdb, which decodes them, never taken as they stand in the file.
TEST(PageReads, ReadPageLeavesEncodedPagesToLibmdb) {
  const std::string path = testing::fixture("real/indexTestV2000.mdb");
  const std::vector<char> bytes = testing::bytesOf(path);
  Handle plain(mdb_open(path.c_str(), MDB_NOFLAGS));
  Handle keyed(mdb_open(path.c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(plain && keyed);
  ASSERT_EQ(keyed->f->db_key, 0U);
  keyed->f->db_key = 0x5A5A5A5A;  // as if the file had one
  readPagesDirectly(plain.get());
  readPagesDirectly(keyed.get());
  const auto page = static_cast<std::size_t>(plain->fmt->pg_size);
  for (const unsigned long p : {0UL, 1UL, 2UL}) {
    SCOPED_TRACE(p);
    ASSERT_EQ(mdb_read_alt_pg(keyed.get(), p), static_cast<ssize_t>(page));
    const std::vector<unsigned char> decoded(keyed->alt_pg_buf, keyed->alt_pg_buf + page);
    const unsigned char* read = readPage(keyed.get(), p, PageBuffer::Main);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, decoded.data(), page), 0);
    // The first page is never encoded; the others differ from the file's bytes once decoded.
    EXPECT_EQ(std::memcmp(read, bytes.data() + p * page, page) == 0, p == 0);
    EXPECT_EQ(
        std::memcmp(readPage(plain.get(), p, PageBuffer::Main), bytes.data() + p * page, page), 0);
  }
}

// How many pages of the file the system holds in large folios, seen through this process's page
// table and /proc/kpageflags (which only root may read); nullopt where they cannot be seen. Maps
// the file and touches every page: call it on a file that is cached whole.
std::optional<std::size_t> pagesInLargeFolios(const std::string& path) {
  constexpr int kCompoundHead = 15;
  constexpr int kCompoundTail = 16;
  constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
  constexpr std::uint64_t kFrame = (std::uint64_t{1} << 55) - 1;
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd page_map(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  const UniqueFd page_flags(open("/proc/kpageflags", O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || page_map.get() < 0 || page_flags.get() < 0 || fstat(fd.get(), &st) != 0) {
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto page = static_cast<std::size_t>(getpagesize());
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (mapped == MAP_FAILED) {
    return std::nullopt;
  }
  const auto* bytes = static_cast<const volatile unsigned char*>(mapped);
  std::size_t large = 0;
  for (std::size_t at = 0; at < size; at += page) {
    static_cast<void>(bytes[at]);
    std::uint64_t entry = 0;
    std::uint64_t flags = 0;
    const auto slot = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(bytes + at) / page * 8);
    if (pread(page_map.get(), &entry, sizeof entry, slot) != sizeof entry ||
        (entry & kPresent) == 0 || (entry & kFrame) == 0 ||
        pread(page_flags.get(), &flags, sizeof flags, static_cast<off_t>((entry & kFrame) * 8)) !=
            sizeof flags) {
      munmap(mapped, size);
      return std::nullopt;  // not root: the frames read as 0
    }
    large += (flags >> kCompoundHead & 1) != 0 || (flags >> kCompoundTail & 1) != 0 ? 1 : 0;
  }
  munmap(mapped, size);
  return large;
}

// Drops the file's pages from the system's cache.
void dropFromCache(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  ASSERT_EQ(fsync(fd.get()), 0);
  ASSERT_EQ(posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED), 0);
}

// A file the system has not cached is read through in order before its catalogue is read, so that
// the system keeps it in large folios (which a mapping's faults and its end handle many pages at
// a time) rather than in the single pages that the catalogue's own scattered reads would bring.
TEST(PageReads, AFileNotCachedIsReadInOrderAndKeptInLargeFolios) {
  const testing::ScratchFolder folder("lumbrel-page-reads");
  const std::string copy =
      folder.write("copy.mdb", testing::bytesOf(testing::fixture("real/nwind.mdb")));
  const std::size_t pages = (testing::bytesOf(copy).size() + getpagesize() - 1) / getpagesize();
  // How much of a file read in order this system keeps in large folios, as things stand.
  dropFromCache(copy);
  static_cast<void>(testing::bytesOf(copy));
  const std::optional<std::size_t> read_in_order = pagesInLargeFolios(copy);
  if (!read_in_order || *read_in_order * 2 < pages) {
    GTEST_SKIP() << "the system's cache cannot be seen (as root only), or it keeps too little "
                    "of a file in large folios to tell";
  }

  dropFromCache(copy);
  static_cast<void>(readCatalogue(copy, SourceFormat::Jet3));
  const std::optional<std::size_t> read_by_us = pagesInLargeFolios(copy);
  ASSERT_TRUE(read_by_us);
  EXPECT_GE(*read_by_us * 10, *read_in_order * 9)
      << *read_by_us << " of " << pages << " pages, against " << *read_in_order << " read in order";
}

// How many of pages [from, to) of the file the system holds; nullopt where it cannot say.
std::optional<std::size_t> heldPages(const std::string& path, std::size_t from, std::size_t to) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (mapped == MAP_FAILED) {
    return std::nullopt;
  }
  std::vector<unsigned char> held((size + getpagesize() - 1) / getpagesize());
  const bool seen = mincore(mapped, size, held.data()) == 0;
  munmap(mapped, size);
  if (!seen) {
    return std::nullopt;
  }
  std::size_t count = 0;
  for (std::size_t p = from; p < to && p < held.size(); ++p) {
    count += held[p] & 1U;
  }
  return count;
}

// Whether this system can say how much of a file it holds (cachestat, Linux 6.5).
bool systemSaysWhatItHolds(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::array<std::uint64_t, 2> range{0, 0};
  std::array<std::uint64_t, 5> counts{};
  constexpr long kCachestat = 451;
  return fd.get() >= 0 && syscall(kCachestat, fd.get(), range.data(), counts.data(), 0) == 0;
}

// Only a file of which the system holds less than half is read through first: one held for the
// most part (as on systems that page out what has not been used for a while) would cost a whole
// pass for the few pages it lacks.
TEST(PageReads, OnlyAFileHeldForLessThanHalfIsReadInOrderFirst) {
  const testing::ScratchFolder folder("lumbrel-page-reads");
  const std::string copy =
      folder.write("copy.mdb", testing::bytesOf(testing::fixture("real/nwind.mdb")));
  const std::size_t pages = (testing::bytesOf(copy).size() + getpagesize() - 1) / getpagesize();
  if (!systemSaysWhatItHolds(copy)) {
    GTEST_SKIP() << "the system cannot say what it holds of a file: every file is read as before";
  }
  struct Case {
    const char* what;
    std::size_t dropped;  // the last pages of the file
    bool read_in;
  };
  for (const Case& c : {Case{"an eighth dropped", pages / 8, false},
                        Case{"two fifths dropped", pages * 2 / 5, false},
                        Case{"three fifths dropped", pages * 3 / 5, true},
                        Case{"all but the first page dropped", pages - 1, true}}) {
    SCOPED_TRACE(c.what);
    Handle mdb(mdb_open(copy.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    readPagesDirectly(mdb.get());
    const std::size_t from = pages - c.dropped;
    // The file dropped, then its first pages read back alone (no read ahead): a drop of the last
    // pages only would leave those of a large folio that began before them.
    dropFromCache(copy);
    {
      const UniqueFd fd(open(copy.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(posix_fadvise(fd.get(), 0, 0, POSIX_FADV_RANDOM), 0);
      std::vector<char> head(from * getpagesize());
      ASSERT_EQ(pread(fd.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    }
    const std::optional<std::size_t> held_before = heldPages(copy, from, pages);
    ASSERT_TRUE(held_before);
    if (*held_before != 0) {
      GTEST_SKIP() << "the system keeps a file's pages when asked to drop them (tmpfs)";
    }
    readInOrderIfUncached(mdb.get());
    EXPECT_EQ(heldPages(copy, from, pages), c.read_in ? c.dropped : 0);
  }
}

// The bytes this process has read through system calls (sendfile's included).
std::uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return 0;
}

// An overlay file system holds a file's pages under the file beneath it, where cachestat does not
// count them: a file held whole there is not read through again, and one not held is.
TEST(PageReads, AFileHeldUnderAnOverlayIsNotReadThroughAgain) {
  const testing::ScratchFolder folder("lumbrel-page-reads");
  for (const char* dir : {"lower", "upper", "work", "merged"}) {
    std::filesystem::create_directory(folder.path() / dir);
  }
  // The pages are dropped through the file beneath, which holds them (an overlay syncs only files
  // of its upper layer).
  const std::string beneath =
      folder.write("lower/copy.mdb", testing::bytesOf(testing::fixture("real/nwind.mdb")));
  const std::string merged = (folder.path() / "merged").string();
  const std::string options = "lowerdir=" + (folder.path() / "lower").string() +
                              ",upperdir=" + (folder.path() / "upper").string() +
                              ",workdir=" + (folder.path() / "work").string();
  if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "no overlay file system can be mounted here (as root only)";
  }
  // Taken down when the test ends, before its folder is removed.
  struct Unmount {
    std::string path;
    explicit Unmount(std::string mounted) : path(std::move(mounted)) {}
    Unmount(const Unmount&) = delete;
    Unmount& operator=(const Unmount&) = delete;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } const unmount{merged};
  const std::string path = merged + "/copy.mdb";
  const std::size_t size = testing::bytesOf(path).size();
  if (!systemSaysWhatItHolds(path)) {
    GTEST_SKIP() << "the system cannot say what it holds of a file: every file is read as before";
  }
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held whole" : "dropped");
    Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    readPagesDirectly(mdb.get());
    if (held) {
      static_cast<void>(testing::bytesOf(path));
    } else {
      dropFromCache(beneath);
    }
    const std::uint64_t before = bytesReadSoFar();
    readInOrderIfUncached(mdb.get());
    const std::uint64_t read = bytesReadSoFar() - before;
    if (held) {
      EXPECT_LT(read, size);
    } else {
      EXPECT_GE(read, size);
    }
  }
}

}  // namespace
}  // namespace lumbrel::mdb
