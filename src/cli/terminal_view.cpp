#include "cli/terminal_view.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace lumbrel::cli {
namespace {

constexpr int kBarCells = 40;
constexpr std::size_t kHeldBytes = std::size_t{64} * 1024;

// Status texts may end in a line break; a terminal line has its own.
std::string_view oneLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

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

TerminalView::TerminalView(TerminalAnswers answers, bool streamLog, std::FILE* err, std::FILE* out)
    : answers_(answers),
      streamLog_(streamLog),
      err_(err),
      out_(out),
      tty_(isatty(fileno(err)) != 0) {}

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
  if (line.empty() || line == status_) {
    status_ = line;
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
  if (!tty_ || !barVisible_) {
    return;
  }
  const int width = std::clamp(progress_, 0, kProgressFull);
  const int cells = width * kBarCells / kProgressFull;
  std::string bar = "\r[" + std::string(cells, '#') + std::string(kBarCells - cells, '.') + "] ";
  bar += std::to_string(width * 100 / kProgressFull) + "%";
  std::fputs(bar.c_str(), err_);
  std::fflush(err_);
  barShown_ = true;
}

}  // namespace lumbrel::cli
