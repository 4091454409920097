/*
 * Turns kHomePage into a URL: one with a scheme is returned unchanged, anything else becomes a
 * local file resolved from the program folder's parent.
 */
#include "app/home_page.h"

#include <QCoreApplication>
#include <QDir>

namespace lumbrel::app {

QUrl homePageUrl() {
  const QString page = QString::fromUtf8(kHomePage);
  QUrl address(page);
  if (!address.scheme().isEmpty()) {
    return address;
  }
  const QDir prefix(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
  return QUrl::fromLocalFile(QDir::cleanPath(prefix.absoluteFilePath(page)));
}

}  // namespace lumbrel::app
