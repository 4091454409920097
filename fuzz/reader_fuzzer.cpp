// Feeds arbitrary bytes to the source reader as a database file: the file checks and the object
// count, then the whole catalogue (libmdb and the reader's own reading of table definitions),
// once in one pass and once as two reading processes take it (two passes, each packed and
// unpacked, then put together), in this process, so that whatever they do with the bytes shows
// here. A SourceError is the expected answer to a damaged file; anything else is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "source/catalogue_reader.h"
#include "source/catalogue_wire.h"
#include "source/file_checks.h"

namespace {

// libmdb opens files by name: the input lives in a memory file reached through /proc.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size)
      : fd_(memfd_create("lumbrel-fuzz.mdb", MFD_CLOEXEC)) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < size) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size);
  if (!file.ok()) {
    return 0;
  }
  try {
    const std::string path = file.path();
    const lumbrel::SourceFormat format = lumbrel::checkSourceFile(path);
    // The count that decides how many processes read the file comes from the parent, unguarded.
    static_cast<void>(lumbrel::storedObjectCount(path, format));
    lumbrel::readCatalogue(path, format);
    std::vector<lumbrel::CataloguePart> parts;
    for (unsigned pass = 0; pass < 2; ++pass) {
      parts.push_back(lumbrel::unpackCataloguePart(
          lumbrel::packCataloguePart(lumbrel::readCataloguePart(path, format, pass, 2))));
    }
    lumbrel::assembleCatalogue(path, format, std::move(parts));
  } catch (const lumbrel::SourceError&) {
    // The reader said, in words, that the file cannot be read: the answer we want.
  }
  return 0;
}
