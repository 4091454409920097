#pragma once

#include <QObject>

class QLabel;
class QWidget;

namespace lumbrel::app {

class Prompter;

// The banner of the main window: the picture Image1, the click target runPb over it and the
// credit line Label2. Pointing at its top-left area shows a crosshair and lights the credit line;
// a click on runPb or Label2 opens the home page in the desktop's browser.
class Banner : public QObject {
  Q_OBJECT

 public:
  // Creates the three controls as children of the window.
  Banner(QWidget* window, Prompter& prompter);

  void openHomePage();
  // Applies the hover rule to a pointer position in twips relative to one banner control.
  void pointerAt(int xTwips, int yTwips);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setInside(bool inside);

  QWidget* window_;
  Prompter& prompter_;
  QLabel* Image1_ = nullptr;
  QLabel* runPb_ = nullptr;
  QLabel* Label2_ = nullptr;
};

}  // namespace lumbrel::app
