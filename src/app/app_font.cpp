/*
 * Adds three CJK families after the application font's own families, each only once, and sets the
 * size to 9 points.
 */
#include "app/app_font.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace lumbrel::app {

void useChineseFallbackFont(QApplication& app) {
  QFont font = app.font();
  QStringList families = font.families();
  // With an empty families() list, family() is kept first, ahead of the fallbacks.
  if (families.isEmpty()) {
    families << font.family();
  }
  for (const char* cjk : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC"}) {
    const QString family = QString::fromLatin1(cjk);
    if (!families.contains(family)) {
      families << family;
    }
  }
  font.setFamilies(families);
  font.setPointSize(9);
  app.setFont(font);
}

}  // namespace lumbrel::app
