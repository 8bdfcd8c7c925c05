// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_setup.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QTimer>
#include <QWindow>

#include "about/taboutbox.h"
#include "components/program_icon.h"
#include "monitor/tipform.h"

namespace vorn {

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("VORN"));
  QApplication::setApplicationVersion(QStringLiteral(VORN_VERSION));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial Narrow"),
                            QStringLiteral("Liberation Sans Narrow"));
  app.setWindowIcon(ProgramIcon());
}

namespace {

void CreateAboutBox(TIPForm* form) {
  if (AboutBox || IPForm != form) return;
  AboutBox = new TAboutBox;
  AboutBox->SetMainWindow(form);
}

// About shows the box, making it first when the window's first expose has
// not come yet.
void ConnectAbout(TIPForm* form) {
  form->SetAboutCommand([form] {
    CreateAboutBox(form);
    if (AboutBox) AboutBox->ShowModal();
  });
}

// Makes the About box at the main window's first expose, or when the
// timer runs out first (a window that never gets exposed).
class AboutBoxWhenShown : public QObject {
 public:
  explicit AboutBoxWhenShown(TIPForm* form) : QObject(form), form_(form) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AboutBoxWhenShown::Make);
    timer_.start(1000);
  }
  void Watch(QWindow* window) {
    if (window) window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // After the paint this expose asks for, not before it.
    if (event->type() == QEvent::Expose && !queued_) {
      queued_ = true;
      QMetaObject::invokeMethod(this, &AboutBoxWhenShown::Make, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void Make() {
    CreateAboutBox(form_);
    deleteLater();
  }

  TIPForm* form_;
  QTimer timer_;
  bool queued_ = false;
};

}  // namespace

TIPForm* CreateProgramWindows(QApplication& app) {
  auto* form = new TIPForm;  // sets IPForm and runs its creation steps
  CreateAboutBox(form);
  ConnectAbout(form);
  // The main window hides in the tray, and the About box may be the last
  // window closed while it is there.
  app.setQuitOnLastWindowClosed(false);
  return form;
}

TIPForm* CreateMainWindowFirst(QApplication& app) {
  auto* form = new TIPForm;
  ConnectAbout(form);
  auto* later = new AboutBoxWhenShown(form);
  app.setQuitOnLastWindowClosed(false);
  form->show();
  later->Watch(form->windowHandle());
  return form;
}

void DestroyProgramWindows() {
  delete AboutBox;
  AboutBox = nullptr;
  delete IPForm;
}

}  // namespace vorn
