#pragma once

#include <QDialog>

namespace vorn {

// The About box: created once at start, hidden, shown modally by "About".
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Shows the box modally; returns when it has closed.
  int ShowModal();

 public slots:
  void OKButtonClick();
};

// The one About box, made by the program block after the main window.
extern TAboutBox* AboutBox;

}  // namespace vorn
