#include "source/page_reads.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "common/unique_fd.h"

namespace lumbrel::mdb {
namespace {

// A stretch of the file mapped into memory, read where it lies instead of copied page by page.
struct Window {
  std::uint64_t start = 0;  // in the file, a multiple of kWindowBytes
  std::size_t length = 0;   // 0: not mapped
  const unsigned char* bytes = nullptr;
  std::uint64_t last_used = 0;
};

// A window's size, and how many are mapped at once: a table's definition, page map and first
// data pages lie close together, so that a few windows serve one table after another, while the
// memory mapped stays small whatever the file's size.
constexpr std::uint64_t kWindowBytes = std::uint64_t{1} << 20;
constexpr std::size_t kWindows = 4;
constexpr std::size_t kNoWindow = kWindows;

struct PagedFile {
  int fd = -1;
  off64_t size = 0;
  off64_t position = 0;
  std::unique_ptr<char[]> buffer;  // the stream's, of one page
  std::array<Window, kWindows> windows;
  std::uint64_t uses = 0;
  // The windows the pages last returned for the main and the alternate buffer lie in: each stays
  // mapped until the next read for the same buffer, as a page read into a buffer stays there.
  std::array<std::size_t, 2> held{kNoWindow, kNoWindow};
  bool mapping_failed = false;  // or not asked for: every page is copied

  PagedFile() = default;
  PagedFile(const PagedFile&) = delete;
  PagedFile& operator=(const PagedFile&) = delete;
  ~PagedFile() {
    for (const Window& w : windows) {
      if (w.length != 0) {
        munmap(const_cast<unsigned char*>(w.bytes), w.length);
      }
    }
  }
};

// The `length` bytes at `offset` of the file, which lie within it, as mapped into memory; nullptr
// when the system maps none (the caller then reads them). Valid until the next call for the same
// buffer.
const unsigned char* mappedBytes(PagedFile& file, std::uint64_t offset, std::size_t length,
                                 std::size_t buffer) {
  const std::uint64_t start = offset - offset % kWindowBytes;
  if (file.mapping_failed || offset + length > start + kWindowBytes) {
    return nullptr;  // a page across two windows: only with pages that do not divide a window
  }
  std::size_t chosen = kNoWindow;
  for (std::size_t i = 0; i < kWindows && chosen == kNoWindow; ++i) {
    if (file.windows[i].length != 0 && file.windows[i].start == start) {
      chosen = i;
    }
  }
  if (chosen == kNoWindow) {
    // The window used longest ago, never one that holds a page still being read.
    for (std::size_t i = 0; i < kWindows; ++i) {
      if (i != file.held[0] && i != file.held[1] &&
          (chosen == kNoWindow || file.windows[i].last_used < file.windows[chosen].last_used)) {
        chosen = i;
      }
    }
    Window& w = file.windows[chosen];
    if (w.length != 0) {
      munmap(const_cast<unsigned char*>(w.bytes), w.length);
      w.length = 0;
    }
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(kWindowBytes, static_cast<std::uint64_t>(file.size) - start));
    void* mapped =
        mmap(nullptr, wanted, PROT_READ, MAP_PRIVATE, file.fd, static_cast<off64_t>(start));
    if (mapped == MAP_FAILED) {
      file.mapping_failed = true;  // read as before, with one pread a page
      return nullptr;
    }
    w.start = start;
    w.length = wanted;
    w.bytes = static_cast<const unsigned char*>(mapped);
  }
  Window& w = file.windows[chosen];
  w.last_used = ++file.uses;
  file.held[buffer] = chosen;
  return w.bytes + (offset - start);
}

// The streams set up here and their files, so that readPage finds a handle's file. A handle is
// read on the thread that opened it.
thread_local std::vector<std::pair<const std::FILE*, PagedFile*>> t_files;

PagedFile* pagedFileOf(const std::FILE* stream) {
  for (const auto& [s, file] : t_files) {
    if (s == stream) {
      return file;
    }
  }
  return nullptr;
}

// Reads `size` bytes at `offset` whole; false on an error or the end of the file.
bool preadWhole(int fd, unsigned char* buffer, std::size_t size, off64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, buffer + done, size - done, offset + static_cast<off64_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t readAt(void* cookie, char* buffer, std::size_t size) {
  auto* file = static_cast<PagedFile*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(file->fd, buffer + done, size - done, file->position);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    if (n == 0) {
      break;  // the end of the file
    }
    done += static_cast<std::size_t>(n);
    file->position += n;
  }
  return static_cast<ssize_t>(done);
}

int seekTo(void* cookie, off64_t* offset, int whence) {
  auto* file = static_cast<PagedFile*>(cookie);
  off64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = file->position;
      break;
    case SEEK_END:
      base = file->size;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  if ((*offset < 0 && base < -*offset) || (*offset > 0 && *offset > INT64_MAX - base)) {
    errno = EINVAL;
    return -1;
  }
  file->position = base + *offset;
  *offset = file->position;
  return 0;
}

int closeFile(void* cookie) {
  const std::unique_ptr<PagedFile> file(static_cast<PagedFile*>(cookie));
  std::erase_if(t_files, [&file](const auto& entry) { return entry.second == file.get(); });
  return close(file->fd);
}

// Files up to this size of which the system holds less than half (as sampled) are read through
// once in order; a larger one is read as before, since its catalogue may lie in a small part of
// it.
constexpr off64_t kReadInOrderBytes = off64_t{64} << 20;

// cachestat(2), Linux 6.5; older C libraries do not name it.
#ifdef SYS_cachestat
constexpr long kCachestat = SYS_cachestat;
#else
constexpr long kCachestat = 451;
#endif

// How many pages of the `length` bytes at `offset` the system has cached; nullopt where it cannot
// say.
std::optional<std::uint64_t> cachedPages(int fd, std::uint64_t offset, std::uint64_t length) {
  struct Range {
    std::uint64_t offset;
    std::uint64_t length;
  } range{offset, length};
  struct Counts {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } counts{};
  if (syscall(kCachestat, fd, &range, &counts, 0) != 0) {
    return std::nullopt;
  }
  return counts.cached;
}

// What the system holds of a sample of a file's pages.
struct HeldSample {
  std::uint64_t held = 0;
  std::uint64_t pages = 0;
};

// The stretches of a file looked at, evenly spread from its start to its end, and the size of
// each. cachestat counts a range folio by folio: the whole of a 33 MB file held in single pages
// took 236 us (17 us in large folios); 16 stretches of 64 KB of it take 15 us (7 us).
constexpr std::uint64_t kSampleStretches = 16;
constexpr std::uint64_t kStretchBytes = std::uint64_t{64} << 10;

// What the system holds of a sample of a file of `size` bytes, `count` giving how many pages of
// the bytes at an offset it holds (nullopt where it cannot say); nullopt where `count` cannot say.
// A file of up to twice the stretches' bytes is looked at whole.
template <typename Count>
std::optional<HeldSample> heldSample(std::uint64_t size, Count count) {
  const auto page = static_cast<std::uint64_t>(getpagesize());
  const auto pagesIn = [page](std::uint64_t bytes) { return (bytes + page - 1) / page; };
  if (size <= 2 * kSampleStretches * kStretchBytes) {
    const std::optional<std::uint64_t> held = count(0, size);
    if (!held) {
      return std::nullopt;
    }
    return HeldSample{*held, pagesIn(size)};
  }
  HeldSample sample;
  for (std::uint64_t i = 0; i < kSampleStretches; ++i) {
    const std::uint64_t at = (size - kStretchBytes) * i / (kSampleStretches - 1) / page * page;
    const std::optional<std::uint64_t> held = count(at, kStretchBytes);
    if (!held) {
      return std::nullopt;
    }
    sample.held += *held;
    sample.pages += pagesIn(kStretchBytes);
  }
  return sample;
}

// The same, asked through a mapping of the file (mincore), which touches none of its pages. It
// costs a few times what cachestat does, but sees the pages of a file of an overlay file system,
// which the system holds under the file beneath and cachestat does not count.
std::optional<HeldSample> heldSampleThroughMapping(int fd, std::uint64_t size) {
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    return std::nullopt;
  }
  const auto page = static_cast<std::uint64_t>(getpagesize());
  std::vector<unsigned char> held;
  const std::optional<HeldSample> sample =
      heldSample(size, [&](std::uint64_t offset, std::uint64_t length) {
        held.assign((length + page - 1) / page, 0);
        if (mincore(static_cast<char*>(mapped) + offset, length, held.data()) != 0) {
          return std::optional<std::uint64_t>();
        }
        return std::optional<std::uint64_t>(static_cast<std::uint64_t>(std::count_if(
            held.begin(), held.end(), [](unsigned char h) { return (h & 1U) != 0; })));
      });
  munmap(mapped, size);
  return sample;
}

}  // namespace

void readPagesDirectly(MdbHandle* mdb, PageAccess access) {
  if (mdb == nullptr || mdb->f == nullptr || mdb->f->stream == nullptr) {
    return;
  }
  auto file = std::make_unique<PagedFile>();
  struct stat st {};
  file->fd = fcntl(fileno(mdb->f->stream), F_DUPFD_CLOEXEC, 0);
  if (file->fd < 0) {
    return;
  }
  if (fstat(file->fd, &st) != 0) {
    close(file->fd);
    return;
  }
  file->size = st.st_size;
  file->mapping_failed = access == PageAccess::Copied;
  // A buffer of exactly one page: a stream without one reads a byte at a time, one of the
  // default size reads two pages for every page asked for, while a read of a whole buffer's
  // worth, as libmdb's page reads are, goes straight into libmdb's page buffer.
  const auto page = static_cast<std::size_t>(mdb->fmt->pg_size);
  file->buffer = std::make_unique_for_overwrite<char[]>(page);
  const cookie_io_functions_t functions{readAt, nullptr, seekTo, closeFile};
  std::FILE* stream = fopencookie(file.get(), "r", functions);
  if (stream == nullptr) {
    close(file->fd);
    return;
  }
  setvbuf(stream, file->buffer.get(), _IOFBF, page);
  t_files.emplace_back(stream, file.get());
  static_cast<void>(file.release());  // the stream owns it now: closeFile frees it
  std::fclose(mdb->f->stream);
  mdb->f->stream = stream;
}

void readInOrderIfUncached(MdbHandle* mdb) {
  const PagedFile* file =
      mdb == nullptr || mdb->f == nullptr ? nullptr : pagedFileOf(mdb->f->stream);
  struct stat st {};
  if (file == nullptr || file->mapping_failed || fstat(file->fd, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kReadInOrderBytes) {
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::optional<HeldSample> held =
      heldSample(size, [fd = file->fd](std::uint64_t offset, std::uint64_t length) {
        return cachedPages(fd, offset, length);
      });
  // A file held for the most part is read as before: the pages held keep their folios whatever
  // is read, while a pass over them costs as much as a tenth of a run (1.7 ms for 33 MB in
  // single pages). Systems that page out what has not been used for a while (DAMON's reclaim,
  // some virtual machines') leave many a file a few pages short.
  if (!held || held->held * 2 >= held->pages) {
    return;  // held for the most part, or a system that cannot say: read as before
  }
  const std::optional<HeldSample> seen = heldSampleThroughMapping(file->fd, size);
  if (!seen || seen->held * 2 >= seen->pages) {
    return;  // held after all, where cachestat does not see it
  }
  const UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null.get() < 0) {
    return;
  }
  off64_t offset = 0;
  while (offset < st.st_size) {
    if (sendfile64(null.get(), file->fd, &offset, static_cast<std::size_t>(st.st_size - offset)) <=
        0) {
      return;
    }
  }
}

std::optional<std::uint64_t> directFileBytes(MdbHandle* mdb) {
  if (mdb == nullptr || mdb->f == nullptr) {
    return std::nullopt;
  }
  const PagedFile* file = pagedFileOf(mdb->f->stream);
  if (file == nullptr || file->size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(file->size);
}

const unsigned char* readPage(MdbHandle* mdb, unsigned long page, PageBuffer buffer) {
  const bool main = buffer == PageBuffer::Main;
  const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  // libmdb's own shortcut: the page its buffer already holds.
  if (main && page != 0 && mdb->cur_pg == page) {
    return mdb->pg_buf;
  }
  unsigned char* const into = main ? mdb->pg_buf : mdb->alt_pg_buf;
  PagedFile* file = pagedFileOf(mdb->f->stream);
  // libmdb decodes every page but the first of a file with a database key.
  const bool plain = page == 0 || mdb->f->db_key == 0;
  const auto offset = static_cast<std::uint64_t>(page) * page_size;
  const bool in_file = file != nullptr && plain && offset / page_size == page && file->size >= 0 &&
                       offset + page_size <= static_cast<std::uint64_t>(file->size);
  if (in_file) {
    // libmdb's buffers are left as they are: the page libmdb knows its buffer holds, it holds.
    if (const unsigned char* mapped = mappedBytes(*file, offset, page_size, main ? 0 : 1)) {
      return mapped;
    }
  }
  if (in_file && preadWhole(file->fd, into, page_size, static_cast<off64_t>(offset))) {
    if (main) {
      mdb->cur_pg = page;
      mdb->cur_pos = 0;
    }
    return into;
  }
  const ssize_t read = main ? mdb_read_pg(mdb, page) : mdb_read_alt_pg(mdb, page);
  return read == static_cast<ssize_t>(page_size) ? into : nullptr;
}

}  // namespace lumbrel::mdb
