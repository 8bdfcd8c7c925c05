// The program block: application, main window, About box, message loop.

#include <QApplication>

#include "about/taboutbox.h"
#include "app/app_setup.h"
#include "monitor/tipform.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  vorn::SetUpApplication(app);

  auto* form = new vorn::TIPForm;  // sets vorn::IPForm and runs its creation steps
  vorn::AboutBox = new vorn::TAboutBox;
  // Closing the main window ends the program, with or without a tray icon.
  QObject::connect(form, &vorn::TIPForm::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  form->show();
  const int rc = app.exec();

  delete vorn::AboutBox;
  vorn::AboutBox = nullptr;
  delete vorn::IPForm;  // still alive when the loop ended before its deferred deletion
  return rc;
}
