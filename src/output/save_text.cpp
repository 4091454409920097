#include "output/save_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "output/iconv_handle.h"

namespace lumbrel {
namespace {

constexpr std::size_t kNamedCharacters = 5;  // how many unwritable characters a refusal names
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// Length of the run of ASCII bytes that `text` starts with. Scripts are mostly ASCII: the bytes
// are looked at thirty-two and then eight at a time.
std::size_t asciiPrefix(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  std::uint64_t words[4];
  while (i + sizeof words <= text.size()) {
    std::memcpy(words, text.data() + i, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) {
      break;
    }
    i += sizeof words;
  }
  std::uint64_t word = 0;
  while (i + sizeof word <= text.size()) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) {
      break;
    }
    i += sizeof word;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
    ++i;
  }
  return i;
}

// "“ä”(U+00E4)" for a character, "字节 0xFF" for a byte that is no UTF-8.
std::string describe(const std::string& ch) {
  const auto* b = reinterpret_cast<const unsigned char*>(ch.data());
  const std::size_t n = ch.size();
  char buf[32];
  if (n == 1 && b[0] >= 0x80) {
    std::snprintf(buf, sizeof buf, "0x%02X", b[0]);
    return std::string("无效字节 ") + buf;
  }
  unsigned long cp = n == 1   ? b[0]
                     : n == 2 ? ((b[0] & 0x1Ful) << 6) | (b[1] & 0x3Fu)
                     : n == 3 ? ((b[0] & 0x0Ful) << 12) | ((b[1] & 0x3Ful) << 6) | (b[2] & 0x3Fu)
                              : ((b[0] & 0x07ul) << 18) | ((b[1] & 0x3Ful) << 12) |
                                    ((b[2] & 0x3Ful) << 6) | (b[3] & 0x3Fu);
  std::snprintf(buf, sizeof buf, "(U+%04lX)", cp);
  return "“" + ch + "”" + buf;
}

std::string refusal(const std::string& charset, const std::vector<std::string>& chars) {
  std::string list;
  for (const auto& ch : chars) {
    list += (list.empty() ? "" : "、") + describe(ch);
  }
  std::string what = "文本中有 " + charset + " 无法表示的字符：" + list + "。文件没有写入。";
  if (charset == "UTF-8") {
    return what;
  }
  return what + "请改用 UTF-8 保存（lumbrel-cli 使用 --encoding utf-8）。";
}

// Converts UTF-8 text to a character set, one piece after another; characters the set cannot
// hold are collected (the first few, each once), not replaced. Pieces hold whole characters.
class Converter {
 public:
  Converter(const std::string& to, std::string shownAs)
      : cd_(to, "UTF-8"), shownAs_(std::move(shownAs)) {}

  // Appends the piece converted to `out`. ASCII is the same bytes in every set written here and
  // scripts are mostly ASCII: it is copied as it stands, and only the runs of other bytes between
  // go through iconv (which took an eighth of a GB2312 script's whole run).
  void feed(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t ascii = asciiPrefix(text.substr(i));
      out.append(text.data() + i, ascii);
      i += ascii;
      std::size_t end = i;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
        ++end;
      }
      if (end > i) {
        convertRun(text.substr(i, end - i), out);
        i = end;
      }
    }
  }
  bool failed() const { return !unwritable_.empty(); }
  // Throws EncodingError when a character could not be converted.
  void check() const {
    if (failed()) {
      throw EncodingError(refusal(shownAs_, unwritable_), unwritable_);
    }
  }

 private:
  // Converts bytes that are all 0x80 or above. A character the set lacks is named whole; bytes
  // that are no UTF-8 are named one by one.
  void convertRun(std::string_view run, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + run.size() * 2 + 16);
    char* in = const_cast<char*>(run.data());  // iconv's signature; it does not write the input
    std::size_t inLeft = run.size();
    std::size_t written = start;
    while (inLeft > 0) {
      char* outPtr = out.data() + written;
      std::size_t outLeft = out.size() - written;
      const std::size_t rc = iconv(cd_.get(), &in, &inLeft, &outPtr, &outLeft);
      written = out.size() - outLeft;
      if (rc != static_cast<std::size_t>(-1)) {
        break;
      }
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: a character the set lacks, or bytes that are no UTF-8.
      char32_t cp = 0;
      const std::size_t valid = decodeUtf8(std::string_view(in, inLeft), 0, cp);
      const std::size_t len = valid == 0 ? 1 : valid;
      std::string ch(in, len);
      if (unwritable_.size() < kNamedCharacters &&
          std::find(unwritable_.begin(), unwritable_.end(), ch) == unwritable_.end()) {
        unwritable_.push_back(ch);
      }
      in += len;
      inLeft -= len;
    }
    out.resize(written);
  }

  IconvHandle cd_;
  std::string shownAs_;
  std::vector<std::string> unwritable_;
};

// Converts the whole text; characters the target cannot hold are collected, not replaced.
std::string convert(const std::string& text, const std::string& to, const std::string& shownAs) {
  Converter converter(to, shownAs);
  std::string out;
  converter.feed(text, out);
  converter.check();
  return out;
}

bool isValidUtf8(std::string_view text) {
  char32_t cp = 0;
  std::size_t i = 0;
  while (true) {
    i += asciiPrefix(text.substr(i));
    if (i == text.size()) {
      return true;
    }
    const std::size_t n = decodeUtf8(text, i, cp);
    if (n == 0) {
      return false;
    }
    i += n;
  }
}

bool isUtf8Charset(const std::string& charset) {
  const std::string lower = lowerAscii(charset);
  return lower == kCharsetUtf8 || lower == "utf8";
}

std::string saveFailure(const std::string& FileName, int error) {
  return "无法写入文件 " + FileName + "：" + std::strerror(error) +
         "。请检查文件夹是否存在、是否有写入权限。";
}

// Writes the pieces to the file, creating it or replacing what it held. An existing file is
// written over in place and then cut to the new length: dropping a megabyte of an old script's
// pages before writing costs more than writing the new one.
void writeOver(const std::string& FileName, std::initializer_list<std::string_view> pieces) {
  UniqueFd file(open(FileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    throw SaveError(saveFailure(FileName, errno));
  }
  off_t written = 0;
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t n = write(file.get(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        const int error = n < 0 ? errno : EIO;
        // Nothing of the old text stays behind the part that was written.
        static_cast<void>(ftruncate(file.get(), written));
        throw SaveError(saveFailure(FileName, error));
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
      written += n;
    }
  }
  // A device or a pipe (/dev/stdout, say) has no length to cut.
  struct stat st {};
  if (fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && ftruncate(file.get(), written) != 0) {
    throw SaveError(saveFailure(FileName, errno));
  }
  // A full disk may only show when the file is closed.
  if (close(file.release()) != 0) {
    throw SaveError(saveFailure(FileName, errno));
  }
}

}  // namespace

std::string encodeText(const std::string& TextString, const std::string& CharsetType) {
  const std::string charset = lowerAscii(CharsetType);
  if (charset == kCharsetGb2312) {
    // The charset that Windows calls "gb2312" is its code page 936 (GBK), a superset of GB 2312
    // that also holds characters such as 堃, 镕 and the traditional forms.
    return convert(TextString, "CP936", "GB2312");
  }
  if (isUtf8Charset(charset)) {
    // Valid text is already what the file holds; only bytes that are no UTF-8 need the
    // conversion, which names them.
    if (isValidUtf8(TextString)) {
      return kUtf8Bom + TextString;
    }
    return kUtf8Bom + convert(TextString, "UTF-8", "UTF-8");
  }
  throw LumbrelError("不支持的字符集：" + CharsetType + "（可用：gb2312、utf-8）");
}

void Ados_Write(const std::string& TextString, const std::string& FileName,
                const std::string& CharsetType) {
  // Valid UTF-8 goes to the file as it stands, after its BOM; any other text is converted whole
  // before the file is touched.
  std::string converted;
  std::string_view head;
  std::string_view body;
  if (isUtf8Charset(CharsetType) && isValidUtf8(TextString)) {
    head = kUtf8Bom;
    body = TextString;
  } else {
    converted = encodeText(TextString, CharsetType);
    body = converted;
  }
  writeOver(FileName, {head, body});
}

struct StreamedSave::State {
  std::string file_name;
  std::string temp_name;
  UniqueFd file;
  // Set for GB2312; UTF-8 text goes as it stands once it is seen to be valid.
  std::optional<Converter> converter;
  // Text that is no UTF-8 for a UTF-8 file: converted only to name the bytes.
  std::optional<Converter> checker;
  std::string converted;
  bool finished = false;

  bool failed() const {
    return (converter && converter->failed()) || (checker && checker->failed());
  }
  void put(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw SaveError(saveFailure(file_name, n < 0 ? errno : EIO));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The mode the file ends with: that of the file it replaces, or a new file's.
  mode_t finalMode() const {
    struct stat st {};
    if (stat(file_name.c_str(), &st) == 0) {
      return st.st_mode & 07777;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }
};

StreamedSave::StreamedSave(const std::string& FileName, const std::string& CharsetType)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file_name = FileName;
  const std::string charset = lowerAscii(CharsetType);
  if (charset == kCharsetGb2312) {
    s.converter.emplace("CP936", "GB2312");  // code page 936, as encodeText says
  } else if (!isUtf8Charset(charset)) {
    throw LumbrelError("不支持的字符集：" + CharsetType + "（可用：gb2312、utf-8）");
  }
  // A file that may not be written stays as it is, as when it is written over in place: the
  // hidden file would otherwise replace it, since that takes only the folder's permission.
  if (access(FileName.c_str(), F_OK) == 0 && access(FileName.c_str(), W_OK) != 0) {
    throw SaveError(saveFailure(FileName, errno));
  }
  const std::size_t slash = FileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
  s.file.reset(mkostemp(temp.data(), O_CLOEXEC));
  if (s.file.get() < 0) {
    throw SaveError(saveFailure(FileName, errno));
  }
  s.temp_name = std::move(temp);
  if (!s.converter) {
    s.put(kUtf8Bom);
  }
}

StreamedSave::~StreamedSave() {
  if (!state_->finished && !state_->temp_name.empty()) {
    state_->file.reset();
    unlink(state_->temp_name.c_str());
  }
}

void StreamedSave::write(std::string_view text) {
  State& s = *state_;
  if (s.converter) {
    s.converted.clear();
    s.converter->feed(text, s.converted);
    if (!s.failed()) {
      s.put(s.converted);
    }
    return;
  }
  if (isValidUtf8(text)) {
    if (!s.failed()) {
      s.put(text);
    }
    return;
  }
  if (!s.checker) {
    s.checker.emplace("UTF-8", "UTF-8");
  }
  s.converted.clear();
  s.checker->feed(text, s.converted);
}

void StreamedSave::finish() {
  State& s = *state_;
  if (s.converter) {
    s.converter->check();
  }
  if (s.checker) {
    s.checker->check();
  }
  if (fchmod(s.file.get(), s.finalMode()) != 0 || close(s.file.release()) != 0 ||
      rename(s.temp_name.c_str(), s.file_name.c_str()) != 0) {
    throw SaveError(saveFailure(s.file_name, errno));
  }
  s.finished = true;
}

bool StreamedSave::suits(const std::string& FileName) {
  struct stat st {};
  if (lstat(FileName.c_str(), &st) != 0) {
    return errno == ENOENT;
  }
  return S_ISREG(st.st_mode);
}

}  // namespace lumbrel
