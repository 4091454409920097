#pragma once

#include <QWidget>
#include <cmath>

// Sizes of the windows are given in twips (1440 to the inch); these convert them with the
// widget's logical DPI so that the layout keeps its proportions on any screen.
namespace lumbrel::app {

inline double logicalDpi(const QWidget* widget) {
  const int dpi = widget->logicalDpiX();
  return dpi > 0 ? dpi : 96.0;
}

inline int twipsToPx(const QWidget* widget, int twips) {
  return static_cast<int>(std::lround(twips * logicalDpi(widget) / 1440.0));
}

inline int pxToTwips(const QWidget* widget, int px) {
  return static_cast<int>(std::lround(px * 1440.0 / logicalDpi(widget)));
}

// Places a child widget at a rectangle given in twips.
inline void placeTwips(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(twipsToPx(widget, left), twipsToPx(widget, top), twipsToPx(widget, width),
                      twipsToPx(widget, height));
}

}  // namespace lumbrel::app
