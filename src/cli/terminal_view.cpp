#include "cli/terminal_view.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "common/utf8.h"

namespace lumbrel::cli {
namespace {

constexpr int kBarCells = 40;
// A table's rows: a shorter bar, and the table's name cut, so that the line fits a terminal of
// 80 columns with the numbers beside it.
constexpr int kRowCells = 24;
constexpr std::size_t kNameChars = 16;
constexpr std::size_t kHeldBytes = std::size_t{64} * 1024;

// Status texts may end in a line break; a terminal line has its own.
std::string_view oneLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string cells(std::int64_t filled, int width) {
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '.') + "]";
}

// A table's name in the bar: shown as a status line shows it, cut after kNameChars characters.
std::string shortName(std::string_view name) {
  const std::string shown = visibleText(name);
  std::size_t at = 0;
  for (std::size_t chars = 0; at < shown.size() && chars < kNameChars; ++chars) {
    char32_t cp = 0;
    const std::size_t n = decodeUtf8(shown, at, cp);
    at += n == 0 ? 1 : n;
  }
  return at < shown.size() ? shown.substr(0, at) + "…" : shown;
}

}  // namespace

std::string progressLine(std::optional<int> twips, const RowProgress* rows) {
  std::string line;
  if (rows != nullptr) {
    line += "[" + shortName(rows->table) + "] ";
    if (rows->total > 0) {
      const std::int64_t done = std::clamp<std::int64_t>(rows->done, 0, rows->total);
      line += cells(done * kRowCells / rows->total, kRowCells) + " ";
      line += std::to_string(rows->done) + "/" + std::to_string(rows->total);
    } else {
      line += std::to_string(rows->done);
    }
  }
  if (twips) {
    const int width = std::clamp(*twips, 0, kProgressFull);
    line +=
        rows != nullptr ? "  总进度 " : cells(width * kBarCells / kProgressFull, kBarCells) + " ";
    line += std::to_string(width * 100 / kProgressFull) + "%";
  }
  return line;
}

std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  // Line by line: a line break (LF or CR LF) starts an indented line of the same message, any
  // other control character is shown as an escape.
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    appendVisibleText(out, line);
    if (lf == std::string_view::npos) {
      break;
    }
    out += "\n  ";
    text.remove_prefix(lf + 1);
  }
  return out;
}

TerminalView::TerminalView(TerminalAnswers answers, bool streamLog, std::FILE* err, std::FILE* out,
                           std::optional<bool> tty)
    : answers_(answers),
      streamLog_(streamLog),
      err_(err),
      out_(out),
      tty_(tty.value_or(isatty(fileno(err)) != 0)) {}

TerminalView::~TerminalView() {
  writeHeld();
  clearBar();
}

void TerminalView::holdLines() {
  hold_ = !tty_;
}

void TerminalView::writeHeld() {
  if (!held_.empty()) {
    std::fwrite(held_.data(), 1, held_.size(), err_);
    std::fflush(err_);
    held_.clear();
  }
}

void TerminalView::say(const std::string& text) {
  if (hold_) {
    held_ += terminalText(text);
    held_ += '\n';
    if (held_.size() >= kHeldBytes) {
      writeHeld();
    }
    return;
  }
  clearBar();
  const std::string shown = terminalText(text);
  std::fwrite(shown.data(), 1, shown.size(), err_);
  std::fputc('\n', err_);
  drawBar();
}

void TerminalView::setStatus(const std::string& text) {
  // A run sets thousands of statuses: the line is looked at in place, not copied.
  const std::string_view line = oneLine(text);
  // Any status line ends the bar of a table's rows.
  const bool endsRows = std::exchange(rowsTable_, std::nullopt).has_value();
  if (line.empty() || line == status_) {
    status_ = line;
    if (endsRows) {
      drawBar();
    }
    return;
  }
  status_ = line;
  // A status is one line: a line break inside it is shown, not obeyed. Escaped, it holds no
  // line break for terminalText to indent, so it is written as it is.
  if (hold_) {
    // Most statuses hold no control character: those are copied whole.
    if (hasControlChar(status_)) {
      appendVisibleText(held_, status_);
    } else {
      held_ += status_;
    }
    held_ += '\n';
    if (held_.size() >= kHeldBytes) {
      writeHeld();
    }
    return;
  }
  say(visibleText(status_));
}

void TerminalView::setRowStatus(const std::string& text, const RowProgress& rows) {
  if (!tty_) {
    setStatus(text);  // a line each, as every other status
    return;
  }
  status_ = oneLine(text);
  rowsTable_ = std::string(rows.table);
  rows_ = {.table = {}, .done = rows.done, .total = rows.total};
  drawBar();
}

void TerminalView::setLog(std::string text) {
  log_ = std::move(text);
  if (streamLog_) {
    std::fwrite(log_.data(), 1, log_.size(), out_);
    std::fflush(out_);
  }
}

void TerminalView::appendLog(const std::string& text) {
  log_ += text;
  if (streamLog_) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }
}

void TerminalView::setProgressWidth(int twips) {
  progress_ = twips;
  drawBar();
}

void TerminalView::setProgressVisible(bool visible) {
  barVisible_ = visible;
  if (visible) {
    drawBar();
  } else {
    clearBar();
  }
}

bool TerminalView::confirm(const std::string& text, const std::string& title) {
  say(title + ": " + text +
      (answers_.confirm ? " -> 确定 (--yes)" : " -> 取消 (用 --yes 回答确定)"));
  return answers_.confirm;
}

Answer TerminalView::askYesNoCancel(const std::string& text) {
  const char* shown = answers_.onTimeout == Answer::Yes  ? "是"
                      : answers_.onTimeout == Answer::No ? "否"
                                                         : "取消";
  say(std::string(oneLine(text)) + " -> " + shown);
  return answers_.onTimeout;
}

bool TerminalView::askOkCancel(const std::string& text) {
  say(std::string(oneLine(text)) + (answers_.continueOnError ? " -> 确定" : " -> 取消"));
  return answers_.continueOnError;
}

void TerminalView::showMessage(const std::string& text, MessageIcon) {
  say("lumbrel-cli: " + std::string(oneLine(text)));
}

void TerminalView::clearBar() {
  if (barShown_) {
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    barShown_ = false;
  }
}

void TerminalView::drawBar() {
  if (!tty_ || (!barVisible_ && !rowsTable_)) {
    return;
  }
  std::optional<int> twips;
  if (barVisible_) {
    twips = progress_;
  }
  RowProgress rows = rows_;
  if (rowsTable_) {
    rows.table = *rowsTable_;  // rows_ keeps no view of the caller's name
  }
  // Drawn over the line's start, the rest of a longer line before it cleared.
  const std::string bar = "\r" + progressLine(twips, rowsTable_ ? &rows : nullptr) + "\033[K";
  std::fputs(bar.c_str(), err_);
  std::fflush(err_);
  barShown_ = true;
}

}  // namespace lumbrel::cli
