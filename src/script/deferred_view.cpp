/*
 * Records every display call of one part of a run so that showOn can replay them later on the real
 * view. Questions and reading the log throw instead, since nobody can answer while the part is
 * kept. setProgressWidth both stores the width for progressWidth() and records it for replay.
 * showOn replays in the order the calls were made, then empties the list, so a second call shows
 * nothing again.
 */
#include "script/deferred_view.h"

#include "source/error.h"

namespace lumbrel {

std::string DeferredView::log() const {
  throw LumbrelError("升迁过程中的一部分在后台编写,不能读取结果框的内容");
}

// Stored at once so that progressWidth() answers as the real view later will; after
// setProgressWidth(500) it returns 500 before any replay.
void DeferredView::setProgressWidth(int twips) {
  progress_ = twips;
  keepValue(Call::ProgressWidth, twips);
}

void DeferredView::cannotAsk(const std::string& text) {
  throw LumbrelError("升迁过程中的一部分在后台编写,不能提问:" + text);
}

// cannotAsk is [[noreturn]], so these three answerers never reach a return.
bool DeferredView::confirm(const std::string& text, const std::string&) {
  cannotAsk(text);
}

Answer DeferredView::askYesNoCancel(const std::string& text) {
  cannotAsk(text);
}

bool DeferredView::askOkCancel(const std::string& text) {
  cannotAsk(text);
}

void DeferredView::showMessage(const std::string& text, MessageIcon icon) {
  keepText(Call::Message, text, static_cast<int>(icon));
}

void DeferredView::showOn(RunView& view) {
  for (Kept& k : kept_) {
    switch (k.call) {
      case Call::Status:
        view.setStatus(k.text);
        break;
      case Call::StatusVisible:
        view.setStatusVisible(k.value != 0);
        break;
      case Call::SetLog:
        // The text can move out because every entry is dropped once the loop ends.
        view.setLog(std::move(k.text));
        break;
      case Call::AppendLog:
        view.appendLog(k.text);
        break;
      case Call::LogVisible:
        view.setLogVisible(k.value != 0);
        break;
      case Call::ProgressWidth:
        view.setProgressWidth(k.value);
        break;
      case Call::ProgressVisible:
        view.setProgressVisible(k.value != 0);
        break;
      case Call::WindowHeight:
        view.setWindowHeight(k.value);
        break;
      case Call::FileName:
        view.setProposedFileName(k.text);
        break;
      case Call::SaveVisible:
        view.setSaveVisible(k.value != 0);
        break;
      case Call::Message:
        view.showMessage(k.text, static_cast<MessageIcon>(k.value));
        break;
      case Call::Beep:
        view.beep();
        break;
    }
  }
  kept_.clear();
}

}  // namespace lumbrel
