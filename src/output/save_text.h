#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "script/result_sink.h"

// Saving a result text to a file in a character set: GB2312 as the window's save button does,
// or UTF-8 (with a byte-order mark, so that SQL Server's tools recognise it).
namespace lumbrel {

inline constexpr const char* kCharsetGb2312 = "gb2312";
inline constexpr const char* kCharsetUtf8 = "utf-8";

// The text holds characters that the character set cannot represent. Nothing was written.
// unwritable() lists the first few of them (each a UTF-8 character, each once, in text order).
class EncodingError : public LumbrelError {
 public:
  EncodingError(const std::string& message, std::vector<std::string> unwritable)
      : LumbrelError(message), unwritable_(std::move(unwritable)) {}
  const std::vector<std::string>& unwritable() const { return unwritable_; }

 private:
  std::vector<std::string> unwritable_;
};

// The file could not be created or written. The message names the file and the reason.
class SaveError : public LumbrelError {
 public:
  using LumbrelError::LumbrelError;
};

// Converts UTF-8 text to the character set ("gb2312" or "utf-8", any letter case); UTF-8
// output starts with a byte-order mark. Throws EncodingError for text the set cannot hold,
// LumbrelError for a character set it does not know.
std::string encodeText(const std::string& TextString, const std::string& CharsetType);

// Writes TextString to FileName in CharsetType, creating the file or replacing it. The text is
// converted completely before the file is touched, so a refusal leaves any old file as it was.
void Ados_Write(const std::string& TextString, const std::string& FileName,
                const std::string& CharsetType);

// Writes a text to a file in a character set piece by piece as a run makes it, so that the whole
// text is never held. The file appears only when finish() succeeds: until then the text goes to a
// hidden file beside it, which is removed when the writer goes unfinished (a run that failed) or a
// character cannot be written; as with Ados_Write, a refusal leaves any old file as it was.
class StreamedSave : public ResultSink {
 public:
  // Throws SaveError when no file can be made beside FileName, LumbrelError for a character set
  // it does not know.
  StreamedSave(const std::string& FileName, const std::string& CharsetType);
  ~StreamedSave() override;
  StreamedSave(const StreamedSave&) = delete;
  StreamedSave& operator=(const StreamedSave&) = delete;

  // Throws SaveError when the file cannot be written (a full disk, say).
  void write(std::string_view text) override;
  // Puts the file in place. Throws EncodingError (naming the characters) or SaveError, after
  // which nothing was written.
  void finish();

  // Whether a file can be written this way: it does not exist yet or is a plain file. A device,
  // a pipe or a link is written in one go by Ados_Write instead.
  static bool suits(const std::string& FileName);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lumbrel
