#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumbrel {

// Width of the full progress bar, in twips.
inline constexpr int kProgressFull = 6375;

enum class Answer { Ok, Cancel, Yes, No };
enum class MessageIcon { None, Information, Exclamation };

// How far the copy of a table's rows has come: rows done, of the total its definition records
// (0 when that is not known).
struct RowProgress {
  std::string_view table;
  std::int64_t done = 0;
  std::int64_t total = 0;
};

// Everything a run shows or asks. The window implements it with widgets and message boxes, the
// command line with stderr lines and answers from its flags, the tests with a recorder.
class RunView {
 public:
  virtual ~RunView() = default;

  // Status line (Label1).
  virtual void setStatus(const std::string& text) = 0;
  virtual void setStatusVisible(bool visible) = 0;
  // The status line of a table's copy as its rows go, which says how far it has come. A view
  // that shows no more than the line shows the line.
  virtual void setRowStatus(const std::string& text, const RowProgress& rows) {
    static_cast<void>(rows);
    setStatus(text);
  }
  // Result or log box (Text2).
  // The text is handed over: a script of a large file is megabytes.
  virtual void setLog(std::string text) = 0;
  virtual void appendLog(const std::string& text) = 0;
  virtual std::string log() const = 0;
  virtual void setLogVisible(bool visible) = 0;
  // Progress bar: fill width in twips (0..kProgressFull) and visibility of fill and frame.
  virtual void setProgressWidth(int twips) = 0;
  virtual int progressWidth() const = 0;
  virtual void setProgressVisible(bool visible) = 0;
  // Window height in twips (4110, 4665, 7815, 4410).
  virtual void setWindowHeight(int twips) = 0;
  // Proposed file name of the result (Text3) and the save button (CmdSaveAs).
  virtual void setProposedFileName(const std::string& name) = 0;
  virtual void setSaveVisible(bool visible) = 0;

  // OK/Cancel question with a title; true for OK.
  virtual bool confirm(const std::string& text, const std::string& title) = 0;
  // Yes/No/Cancel question (application title).
  virtual Answer askYesNoCancel(const std::string& text) = 0;
  // OK/Cancel question without a title of its own (application title); true for OK.
  virtual bool askOkCancel(const std::string& text) = 0;
  // A message with an OK button and the application title.
  virtual void showMessage(const std::string& text, MessageIcon icon) = 0;
  virtual void beep() = 0;
};

}  // namespace lumbrel
