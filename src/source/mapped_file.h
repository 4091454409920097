#pragma once

#include <cstddef>
#include <string>

namespace lumbrel {

// A file mapped read-only into memory for as long as the object lives. libmdb reads its pages
// through a stream over the mapping: a page read is a copy, not three system calls.
class MappedFile {
 public:
  // Throws SourceError when the file cannot be opened, is empty or cannot be mapped.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace lumbrel
