/*
 * Owns one iconv conversion descriptor, opened in the constructor and closed with the object; a
 * charset pair that cannot be opened throws, naming the target charset.
 */
#pragma once

#include <iconv.h>

#include <string>

#include "common/error.h"

namespace lumbrel {

// Owns one iconv conversion descriptor.
class IconvHandle {
 public:
  IconvHandle(const std::string& to, const std::string& from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {
    if (handle_ == invalid()) {
      throw LumbrelError("不支持的字符集：" + to);
    }
  }
  ~IconvHandle() { iconv_close(handle_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  iconv_t get() const { return handle_; }

 private:
  // iconv_open reports failure with (iconv_t)-1, not with null.
  static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t handle_;
};

}  // namespace lumbrel
