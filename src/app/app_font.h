#pragma once

class QApplication;

namespace lumbrel::app {

// Gives the application's font a fallback to the CJK font the setup installs, so the Chinese
// captions render even where the desktop's own font has no such glyphs.
void useChineseFallbackFont(QApplication& app);

}  // namespace lumbrel::app
