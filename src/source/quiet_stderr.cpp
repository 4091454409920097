#include "source/quiet_stderr.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace lumbrel {
namespace {

// Enough to hold libmdb's complaints about a damaged file. The memory file is sealed at this
// size, so that a library that complains in a loop cannot fill the machine's memory.
constexpr std::size_t kMaxCaptured = 1 << 20;

}  // namespace

QuietStderr::QuietStderr() {
  std::fflush(stderr);
  capture_ = memfd_create("lumbrel-stderr", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (capture_ >= 0 && (ftruncate(capture_, kMaxCaptured) != 0 ||
                        fcntl(capture_, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0)) {
    close(capture_);
    capture_ = -1;
  }
  if (capture_ < 0) {
    capture_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  if (capture_ < 0) {
    return;
  }
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0) {
    dup2(capture_, STDERR_FILENO);
  }
}

QuietStderr::~QuietStderr() {
  if (saved_ >= 0) {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  if (capture_ >= 0) {
    close(capture_);
  }
}

std::string QuietStderr::captured() const {
  std::fflush(stderr);
  std::string text;
  if (capture_ < 0) {
    return text;
  }
  // stderr writes through a duplicate of the capture, sharing its offset: the offset is how much
  // was written.
  const off_t written = lseek(capture_, 0, SEEK_CUR);
  if (written <= 0) {
    return text;
  }
  text.resize(std::min(static_cast<std::size_t>(written), kMaxCaptured));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        pread(capture_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

}  // namespace lumbrel
