// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/run_usage_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <memory>

#include "components/memory_housekeeping.h"
#include "components/program_icon.h"
#include "desktop/platform_choice.h"
#include "desktop/window_system_choice.h"
#include "usage/quota/quota_config.h"
#include "usage/window/sqlite_usage_source.h"
#include "usage/window/usage_window.h"

int RunUsageWindow(int argc, char** argv) {
  using namespace vorn::usage;
  // Without a session Qt would abort with a message about reinstalling.
  if (!vorn::ChooseQtPlatform()) return 1;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VORN Usage"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vorn-usage"));
  QApplication::setWindowIcon(vorn::ProgramIcon());

  UsageWindowOptions options;
  options.sampleAfterFirstPaint = true;
  options.stateFolder = DefaultStateFolder();
  options.quotaIniPath = DefaultQuotaIniPath();
  // A database of a test or a copy: VORN_USAGE_DB names it.
  const QByteArray db = qgetenv("VORN_USAGE_DB");
  const std::string path =
      db.isEmpty() ? options.stateFolder + "/usage.sqlite3" : std::string(db.constData());
  int rc = 0;
  {
    UsageWindow window(std::make_unique<SqliteUsageSource>(path), options);
    window.resize(1000, 640);
    // One painting thread, and the heap trimmed once start-up is over, as VORN.
    vorn::KeepMemoryLow(&window);
    window.show();
    rc = app.exec();
  }
  // As VORN: Qt 6.4's Wayland teardown may hang; the window is gone by now.
  vorn::EndHereIfTeardownMayHang(rc);
  return rc;
}
