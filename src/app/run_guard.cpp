#include "app/run_guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWindow>
#include <algorithm>

namespace lumbrel::app {

namespace {

// What the user does with the pointer, the keyboard, touch, a pen or a drag.
bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// The window a widget or a platform window belongs to, if it is one of the application's.
const QWidget* topWidgetOf(const QObject* target) {
  if (const auto* widget = qobject_cast<const QWidget*>(target)) {
    return widget->window();
  }
  if (const auto* window = qobject_cast<const QWindow*>(target)) {
    for (const QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowHandle() == window) {
        return top;
      }
    }
  }
  return nullptr;
}

}  // namespace

RunGuard::RunGuard(const std::vector<QWidget*>& windows) {
  for (QWidget* window : windows) {
    if (window == nullptr) {
      continue;
    }
    saved_.push_back({window, window->testAttribute(Qt::WA_SetCursor), window->cursor()});
    window->setCursor(Qt::WaitCursor);
  }
  qApp->installEventFilter(this);
}

RunGuard::~RunGuard() {
  qApp->removeEventFilter(this);
  for (const Saved& s : saved_) {
    if (s.window == nullptr) {
      continue;
    }
    if (s.hadCursor) {
      s.window->setCursor(s.cursor);
    } else {
      s.window->unsetCursor();
    }
  }
}

bool RunGuard::isGuarded(const QObject* target) const {
  const QWidget* top = topWidgetOf(target);
  return top != nullptr && std::any_of(saved_.begin(), saved_.end(),
                                       [top](const Saved& s) { return s.window == top; });
}

bool RunGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && isGuarded(watched)) {
    // Refused, not put off: the window stays open when the run is over.
    event->ignore();
    return true;
  }
  if (!isUserInput(event->type())) {
    return false;
  }
  // Only the box the run is waiting on (and its own popups) takes input.
  const QWidget* top = topWidgetOf(watched);
  const QWidget* modal = QApplication::activeModalWidget();
  const QWidget* popup = QApplication::activePopupWidget();
  const bool answering = top != nullptr && (top == modal || top == popup) && !isGuarded(watched);
  return !answering;
}

}  // namespace lumbrel::app
