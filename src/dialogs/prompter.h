#pragma once

#include <optional>
#include <string>

#include "script/run_view.h"

// Every message box and file dialog of the windows is asked through this interface, so that the
// tests answer them from a script and the screenshots can capture them.
namespace lumbrel::app {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };

// The title of the boxes that carry no title of their own.
inline constexpr const char* kAppTitle = "Lumbrel";

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A message box; returns the button pressed (Cancel when the box is closed otherwise).
  // Texts are UTF-8 with CR LF line breaks.
  virtual Answer message(const std::string& text, const std::string& title, MessageIcon icon,
                         Buttons buttons) = 0;
  // The open-file dialog; nothing when the user cancels. filter is in the "text|pattern|..."
  // form of the windows.
  virtual std::optional<std::string> openFile(const std::string& title, const std::string& folder,
                                              const std::string& filter) = 0;
  // The save-file dialog, proposing a file name; nothing when the user cancels.
  virtual std::optional<std::string> saveFile(const std::string& title,
                                              const std::string& proposedName,
                                              const std::string& filter) = 0;
};

}  // namespace lumbrel::app
