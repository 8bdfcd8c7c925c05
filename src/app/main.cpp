// SPDX-License-Identifier: GPL-3.0-or-later
// The program block: application, main window, About box, message loop.

#include <QApplication>

#include "app/app_setup.h"
#include "app/memory_housekeeping.h"
#include "app/session_end.h"
#include "desktop/platform_choice.h"
#include "monitor/tipform.h"

int main(int argc, char* argv[]) {
  // Without a session Qt would abort with a message about reinstalling.
  if (!vorn::ChooseQtPlatform()) return 1;
  QApplication app(argc, argv);
  vorn::SetUpApplication(app);

  // The windows belong to this block alone: whatever closes the main
  // window, it is freed only here, once the loop and every loop inside it
  // have returned.
  vorn::TIPForm* form = vorn::CreateMainWindowFirst(app);  // shown
  // Closing the main window ends the program, also from the tray and
  // whatever other window is still open.
  QObject::connect(form, &vorn::TIPForm::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // Logout, SIGTERM and the like close it as Exit does.
  vorn::CloseOnSessionEnd(app, form);
  vorn::KeepMemoryLow(form);
  const int rc = app.exec();

  vorn::DestroyProgramWindows();
  return rc;
}
