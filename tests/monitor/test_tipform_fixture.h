// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A main window over fake interface tables and a settings file of its own,
// with the error boxes recorded instead of opened.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "app/app_setup.h"
#include "common/vorn_error.h"
#include "components/error_box.h"
#include "components/tgauge.h"
#include "interfaces/startup_interface.h"
#include "monitor/accounting.h"
#include "monitor/tipform.h"
#include "monitor/tipform_grid.h"
#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings/settings_path.h"
#include "support/fake_tables.h"
#include "support/scoped_overrides.h"

namespace vorn::test {

// The frame a window manager might put around the full view: 4-pixel
// borders and a 20-pixel caption above the top border.
inline const QMargins kTestFrame(4, 24, 4, 4);
inline constexpr int kTestCaption = 20;

// A table source whose interface reads can be made to throw, and that can
// run a step of the test's own at each fill (a reading) of either table.
class FailingTableSource : public FakeTableSource {
 public:
  bool fail = false;
  std::function<void()> onFill;
  std::function<void()> onAddressFill;
  uint32_t GetIfTable(void* table, uint32_t* size, bool order) override {
    if (fail) throw EVornError("Range check error");
    if (table && onFill) onFill();
    return FakeTableSource::GetIfTable(table, size, order);
  }
  uint32_t GetIpAddrTable(void* table, uint32_t* size, bool order) override {
    if (table && onAddressFill) onAddressFill();
    return FakeTableSource::GetIpAddrTable(table, size, order);
  }
};

struct FormFixture {
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString();
  std::string file = dir + "/vorn.ini";
  ScopedSettingsPath settingsPath{file};
  FailingTableSource tables;
  // What a first start (no "NIC" key) sees of routes, links and addresses:
  // nothing unless a test says, so no test depends on the machine's own.
  NetworkFacts network;
  ScopedNetworkFacts networkFacts{[this] { return network; }};
  ErrorBoxRecorder errors;
  QPointer<TIPForm> form;
  // The window manager's frame the next Create's window sees.
  QMargins frame = kTestFrame;
  // The clock that spaces the next Create's readings; nullptr: the monotonic one.
  TTickPacer::Clock tickClock = nullptr;
  bool droppedRoot = false;

  FormFixture() {
    chmod(dir.c_str(), 0755);
    SelectedNIC = 0;
    StayOnTopSetting = true;
    AdapterStats.clear();
    tables.ifRows = {MakeIfRow(1, "lo", 1000, 1000, {0, 0, 0, 0, 0, 0}),
                     MakeIfRow(2, "eth0", 50000, 70000),
                     MakeIfRow(3, "wlan0", 0, 0, {0x02, 0, 0, 0, 0, 3})};
    tables.addrRows = {MakeAddrRow("127.0.0.1", 1), MakeAddrRow("10.0.0.2", 2)};
  }

  ~FormFixture() {
    delete form.data();
    if (droppedRoot && seteuid(0) != 0) std::perror("seteuid(0)");
  }

  void WriteIni(const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

  std::string IniText() const {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string Ini(const char* section, const char* key) const {
    return TIniFile(file).ReadString(section, key, "<missing>");
  }

  bool IniExists() const { return access(file.c_str(), F_OK) == 0; }

  // Every later write of the settings file is refused; reads still work.
  // Root writes through file modes, so the test gives up root's rights.
  void RefuseWrites() {
    if (!IniExists()) WriteIni("");
    chmod(file.c_str(), 0444);
    if (geteuid() == 0) {
      QVERIFY(seteuid(65534) == 0);
      droppedRoot = true;
    }
  }

  // After its close the window is hidden and still there: only its owner
  // frees it, never the close (deferred deletions included).
  bool ClosedAndKept() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return form && !form->isVisible();
  }

  TIPForm* Create(bool show = true) {
    form = new TIPForm(nullptr, [m = frame] { return m; }, tickClock);
    if (show) {
      form->show();
      if (!QTest::qWaitForWindowExposed(form)) return nullptr;
    }
    return form;
  }

  QString Refused() const { return QString::fromStdString("Unable to write to " + file + "."); }

  // Raises interface i's counters by the given byte counts.
  void Traffic(std::size_t i, uint32_t in, uint32_t out) {
    tables.ifRows[i].dwInOctets += in;
    tables.ifRows[i].dwOutOctets += out;
  }
};

// The monitoring flags: Start, Start1, Freeze, Freeze1, timer.
inline QString Flags(const TIPForm* f) {
  const auto b = [](bool v) { return v ? QChar('1') : QChar('0'); };
  return QString() + b(f->btnStart->isEnabled()) + b(f->Start1->isEnabled()) +
         b(f->btnStop->isEnabled()) + b(f->Freeze1->isEnabled()) + b(f->Timer1->isActive());
}
inline const QString kMonitoring = "00111";
inline const QString kFrozen = "11000";

// Waits for the readings under way (a tick's, Start's or Reset's) to arrive
// from the reading thread and their passes to run; false when they did not
// come in time.
inline bool Settle(TIPForm* f) {
  QDeadlineTimer deadline(30000);
  while (f->ReadingInFlight() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return !f->ReadingInFlight();
}

// Runs one tick as the timer would, and waits for it as Settle does.
inline void Tick(TIPForm* f) {
  QMetaObject::invokeMethod(f->Timer1, "timeout");
  Settle(f);
}

inline void InitApp() {
  static bool done = false;
  if (done) return;
  done = true;
  SetUpApplication(*qApp);
}

}  // namespace vorn::test
