// SPDX-License-Identifier: GPL-3.0-or-later
// The program block: application, main window, About box, message loop.

#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/app_setup.h"
#include "app/session_end.h"
#include "app/single_instance.h"
#include "components/error_box.h"
#include "components/memory_housekeeping.h"
#include "desktop/platform_choice.h"
#include "desktop/window_system_choice.h"
#include "monitor/tipform.h"
#include "settings/settings_path.h"

namespace {

// A copy that holds the claim answers at once; a starting one once it
// listens. Longer than any start-up on a loaded machine.
constexpr int kRaiseTimeoutMs = 15000;

// Everything between the application's start and its end.
int Run(QApplication& app) {
  // One copy per settings file: a second start brings the first forward.
  const std::string settings = vorn::SettingsFilePath();
  const std::string runtime = vorn::RuntimeFolder();
  std::string claimError;
  const std::unique_ptr<vorn::TRunningCopy> claim =
      vorn::TRunningCopy::Claim(settings, runtime, &claimError);
  if (!claim && claimError.empty()) {
    if (vorn::AskRunningCopyToRaise(settings, runtime, kRaiseTimeoutMs)) {
      std::printf("VORN is already running on %s: its window is brought forward.\n",
                  settings.c_str());
      return 0;
    }
    std::fprintf(stderr, "VORN is already running on %s and does not answer.\n", settings.c_str());
    return 1;
  }
  if (!claim)
    std::fprintf(stderr, "VORN: %s; a second copy on %s would not be noticed.\n",
                 claimError.c_str(), settings.c_str());

  // The windows belong to this block alone: whatever closes the main
  // window, it is freed only here, once the loop and every loop inside it
  // have returned.
  vorn::TIPForm* form = vorn::CreateMainWindowFirst(app);  // shown
  if (claim)
    claim->SetRaiseCommand([form] {
      if (!form->isVisible() && !form->InTray() && !form->isMinimized()) return;  // closing
      vorn::RunReported([form] { form->Restore1Click(); });
      form->raise();
      form->activateWindow();
    });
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

}  // namespace

int main(int argc, char* argv[]) {
  // Without a session Qt would abort with a message about reinstalling.
  if (!vorn::ChooseQtPlatform()) return 1;
  QApplication app(argc, argv);
  vorn::SetUpApplication(app);
  const int rc = Run(app);
  // Qt 6.4's Wayland client can hang for good while the application tears
  // its display down: the display waits for its event thread to end, and
  // that thread waits in wl_display_read_events for a read the main thread
  // prepared and never makes. Settings, windows and the running-copy claim
  // are written and freed by now.
  vorn::EndHereIfTeardownMayHang(rc);
  return rc;
}
