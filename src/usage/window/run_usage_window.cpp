// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/run_usage_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <memory>

#include "components/memory_housekeeping.h"
#include "components/program_icon.h"
#include "desktop/window_system_choice.h"
#include "usage/quota/quota_config.h"
#include "usage/window/sqlite_usage_source.h"
#include "usage/window/usage_window.h"

int RunUsageWindow(int argc, char** argv) {
  using namespace vorn::usage;
  // The live graph sends X a strip a second. With shared-memory images Qt
  // waits for the server at each paint over what it sent last; a strip is
  // cheaper to send over the socket than to wait for.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VORN Usage"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vorn-usage"));
  QApplication::setWindowIcon(vorn::ProgramIcon());

  UsageWindowOptions options;
  options.loadAfterFirstPaint = true;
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
