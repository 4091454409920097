#pragma once

#include <QUrl>

namespace lumbrel::app {

// The maker's home page that the banner opens. Until the project has a public page it is the
// README installed beside the program: a path under the installation prefix, or a full address.
inline constexpr const char* kHomePage = "share/doc/lumbrel/README.md";

// kHomePage as an address: a path is taken relative to the folder above the program's bin/.
QUrl homePageUrl();

}  // namespace lumbrel::app
