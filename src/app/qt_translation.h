#pragma once

class QApplication;

namespace lumbrel::app {

// Installs Qt's own Simplified Chinese translation (qtbase_zh_CN from Qt's translations folder,
// Debian's qt6-translations-l10n) whatever the desktop's language, since every text of the
// windows is Chinese: the standard buttons and the file dialogs then speak it too. Returns false
// when the translation is not installed; the standard texts stay English then.
bool useQtChineseTranslation(QApplication& app);

}  // namespace lumbrel::app
