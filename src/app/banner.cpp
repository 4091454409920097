/*
 * Builds the banner's three labels on the main window and watches all their mouse events through
 * one event filter. Mouse moves become twip positions for pointerAt, which switches the crosshair
 * cursor and the credit line's colour through setInside, and leaving the picture switches them
 * back. A left-button release on runPb or Label2 opens the home page. A missing local page, or a
 * browser that cannot be started, is reported through the prompter instead.
 */
#include "app/banner.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

#include "app/home_page.h"
#include "dialogs/prompter.h"
#include "dialogs/twips.h"

namespace lumbrel::app {

namespace {

// The credit line's resting colour, set again whenever the pointer is outside.
const QColor kCreditColour(255, 224, 192);

// The pointer counts as inside strictly within these bounds, in twips.
constexpr int kInsideLow = 20;
constexpr int kInsideRight = 4695;
constexpr int kInsideBottom = 495;

void setTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

Banner::Banner(QWidget* window, Prompter& prompter)
    : QObject(window), window_(window), prompter_(prompter) {
  Image1_ = new QLabel(window);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setPixmap(QPixmap(QStringLiteral(":/lumbrel/banner.png")));
  Image1_->setScaledContents(true);
  placeTwips(Image1_, 0, 0, 8685, 1590);

  runPb_ = new QLabel(window);
  runPb_->setObjectName(QStringLiteral("runPb"));
  placeTwips(runPb_, 240, 120, 4695, 495);

  Label2_ = new QLabel(QStringLiteral("V1.05 (Created by Rook Ombrith)"), window);
  Label2_->setObjectName(QStringLiteral("Label2"));
  QFont credit = Label2_->font();
  credit.setFamilies({QStringLiteral("Century"), QStringLiteral("Century Schoolbook"),
                      QStringLiteral("C059"), QStringLiteral("DejaVu Serif")});
  credit.setPointSize(9);
  Label2_->setFont(credit);
  setTextColour(Label2_, kCreditColour);
  placeTwips(Label2_, 1440, 600, 3375, 255);

  // The picture lies under everything else of the window.
  Image1_->lower();
  // Mouse tracking makes moves arrive with no button held; all three controls report to this
  // object's eventFilter.
  for (QLabel* control : {Image1_, runPb_, Label2_}) {
    control->setMouseTracking(true);
    control->installEventFilter(this);
  }
}

void Banner::pointerAt(int xTwips, int yTwips) {
  // The bounds are strict on every side: an x of 20 or 4695 counts as outside, while x 21 with y
  // 100 counts as inside.
  setInside(xTwips > kInsideLow && xTwips < kInsideRight && yTwips > kInsideLow &&
            yTwips < kInsideBottom);
}

void Banner::setInside(bool inside) {
  if (inside) {
    // Inside, the credit line takes the highlighted-text colour from the window's palette.
    window_->setCursor(Qt::CrossCursor);
    setTextColour(Label2_, window_->palette().color(QPalette::HighlightedText));
  } else {
    window_->unsetCursor();
    setTextColour(Label2_, kCreditColour);
  }
}

void Banner::openHomePage() {
  const QUrl page = homePageUrl();
  // A missing local page is reported before any browser is tried; a remote URL goes straight to
  // openUrl.
  if (page.isLocalFile() && !QFileInfo::exists(page.toLocalFile())) {
    prompter_.message(
        "找不到主页文件: " + page.toLocalFile().toStdString() + "\r\n请检查程序是否完整安装。",
        kAppTitle, MessageIcon::Exclamation, Buttons::Ok);
    return;
  }
  if (!QDesktopServices::openUrl(page)) {
    prompter_.message("无法启动浏览器打开主页: " + page.toString().toStdString() +
                          "\r\n请检查桌面的默认浏览器设置。",
                      kAppTitle, MessageIcon::Exclamation, Buttons::Ok);
  }
}

bool Banner::eventFilter(QObject* watched, QEvent* event) {
  auto* control = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::MouseMove: {
      // The position is relative to the control that got the event, turned into twips on each axis
      // separately.
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      pointerAt(pxToTwips(control, at.x()), pxToTwips(control, at.y()));
      break;
    }
    case QEvent::Leave:
      // Leaving the picture leaves the banner; the other two lie on top of it.
      if (watched == Image1_) {
        setInside(false);
      }
      break;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // The release must be the left button inside the control's own rect, so a press dragged off
      // it opens nothing; Image1_ never opens the page. Returning true consumes the event.
      if (watched != Image1_ && mouse->button() == Qt::LeftButton &&
          control->rect().contains(mouse->position().toPoint())) {
        openHomePage();
        return true;
      }
      break;
    }
    default:
      break;
  }
  // Other events, and releases that do not qualify, go on to the base filter.
  return QObject::eventFilter(watched, event);
}

}  // namespace lumbrel::app
