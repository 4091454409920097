/*
 * Maps a whole file read-only for the object's lifetime, turning each failure to open, stat, or
 * map it, and an empty file, into a SourceError. The descriptor is closed when the constructor
 * returns, since the mapping outlives it.
 */
#include "source/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "source/error.h"

namespace lumbrel {
namespace {

[[noreturn]] void unreadable(const std::string& path, int error) {
  throw SourceError("无法读取文件 \"" + path + "\":" + std::strerror(error) +
                    "。请检查文件是否存在、是否有读取权限。");
}

// The descriptor is needed only until the mapping exists.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  // The Descriptor closes the file on every way out of the constructor, a throw included.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    unreadable(path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    unreadable(path, errno);
  }
  // mmap refuses a zero length, so an empty file gets its own message before mapping.
  if (st.st_size <= 0) {
    throw SourceError("文件 \"" + path + "\" 是空的,不是 Access 数据库。");
  }
  size_ = static_cast<std::size_t>(st.st_size);
  data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data_ == MAP_FAILED) {
    data_ = nullptr;
    unreadable(path, errno);
  }
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) {
    ::munmap(data_, size_);
  }
}

}  // namespace lumbrel
