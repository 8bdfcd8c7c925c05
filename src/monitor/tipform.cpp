// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/tipform.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <algorithm>
#include <utility>

#include "components/drag_handle.h"
#include "components/error_box.h"
#include "components/nested_loops.h"
#include "components/tastrayicon.h"
#include "components/tgauge.h"
#include "desktop/reachable_place.h"
#include "desktop/window_system_choice.h"
#include "interfaces/startup_interface.h"
#include "monitor/accounting.h"
#include "monitor/tipform_grid.h"
#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings/settings_path.h"

namespace vorn {

TIPForm* IPForm = nullptr;

namespace {

// The connections run the handlers through this, so that what a handler
// throws is shown in the error box and never reaches the event loop.
template <typename F>
auto Reported(F handler) {
  return [handler] { RunReported(handler); };
}

}  // namespace

TIPForm::TIPForm(QWidget* parent, TOuterFrame::Extents frameExtents, TTickPacer::Clock tickClock)
    : QWidget(parent),
      pacer_(tickClock),
      frame_(this,
             {.inTray = [this] { return inTray_; },
              .dragging = [this] { return drag_ && drag_->Dragging(); },
              .remapping =
                  [this] {
                    if (ASTrayIcon1) ASTrayIcon1->ApplyHideForm();
                  },
              .remapped =
                  [this] {
                    ApplyStayOnTop();
                    if (ASTrayIcon1) ASTrayIcon1->ApplyHideForm();
                  }},
             std::move(frameExtents)) {
  IPForm = this;
  drag_ = new TDragHandle(
      this,
      {.outerPos = [this] { return QPoint(Left(), Top()); },
       .moveTo =
           [this](QPoint pos) { frame_.ApplyOuterGeometry(pos, QSize(Width(), Height()), true); },
       .pressed = [this] { frame_.EndFixupForDrag(); }});
  reads_ = std::make_unique<TTableReadThread>();
  readsReady_ = new QSocketNotifier(reads_->ReadyFd(), QSocketNotifier::Read, this);
  connect(readsReady_, &QSocketNotifier::activated, this, Reported([this] { ReadingArrived(); }));
  CreateControls();
  ConnectHandlers();
  FormCreate();
}

TIPForm::~TIPForm() {
  if (IPForm == this) IPForm = nullptr;
  delete readsReady_;
  reads_.reset();  // waits for a reading under way
}

void TIPForm::ConnectHandlers() {
  connect(Timer1, &QTimer::timeout, this, Reported([this] { Timer1Timer(); }));

  connect(btnStart, &QPushButton::clicked, this, Reported([this] { btnStartClick(); }));
  connect(btnStop, &QPushButton::clicked, this, Reported([this] { btnStopClick(); }));
  connect(btnReset, &QPushButton::clicked, this, Reported([this] { btnResetClick(); }));
  connect(btnSelectNIC, &QPushButton::clicked, this, Reported([this] { btnSelectNICClick(); }));
  connect(btnNormalView, &QPushButton::clicked, this, Reported([this] { btnNormalViewClick(); }));
  connect(btnExit, &QPushButton::clicked, this, Reported([this] { btnExitClick(); }));
  // Runs on every change of state, from a click or from code.
  connect(cbOnTop, &QCheckBox::toggled, this, Reported([this] { cbOnTopClick(); }));

  // Menu items keep their check marks as the handlers set them: Qt's own
  // toggling of a checkable item is undone before the handler runs.
  const auto item = [this](QAction* action, void (TIPForm::*handler)()) {
    connect(action, &QAction::triggered, this, [this, action, handler](bool checked) {
      if (action->isCheckable()) {
        const QSignalBlocker block(action);
        action->setChecked(!checked);
      }
      RunReported([this, handler] { (this->*handler)(); });
    });
  };
  item(Start1, &TIPForm::Start1Click);
  item(Freeze1, &TIPForm::Freeze1Click);
  item(Reset1, &TIPForm::Reset1Click);
  item(StayonTop1, &TIPForm::StayonTop1Click);
  item(NormalView1, &TIPForm::NormalView1Click);
  item(AdapterView1, &TIPForm::AdapterView1Click);
  item(MinimizetoTray1, &TIPForm::MinimizetoTray1Click);
  item(SelectAdapter1, &TIPForm::SelectAdapter1Click);
  item(About1, &TIPForm::About1Click);
  item(Exit1, &TIPForm::Exit1Click);
  item(Restore1, &TIPForm::Restore1Click);
  item(Exit2, &TIPForm::Exit2Click);

  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] { OpenMenuFromKeyboard(); });

  connect(ASTrayIcon1, &TASTrayIcon::OnDblClick, this, Reported([this] { ASTrayIcon1DblClick(); }));
  connect(ASTrayIcon1, &TASTrayIcon::InTrayChanged, this,
          [this](bool inTray) { RunReported([this, inTray] { TrayChanged(inTray); }); });
}

// ---- start and end ----

void TIPForm::FormCreate() {
  setWindowTitle(windowTitle() + QLatin1Char(' ') + QLatin1String(VORN_VERSION_SHORT));

  for (int32_t c = 0; c < kGridColumns; ++c) sgMIB->SetCell(c, 0, kGridHeaders[c]);

  Timer1->setInterval(1000);
  RunReported([this] { StartupReading(); });

  bool nicStored = true;
  RunReported([&nicStored] {
    const TIniFile ini(SettingsFilePath());
    StayOnTopSetting = kStayOnTop.Read(ini);
    SelectedNIC = kNic.Read(ini);
    nicStored = kNic.Stored(ini);
  });
  // A first start shows the main interface; nothing is stored until Select
  // NIC or the closing writes "NIC".
  if (!nicStored) {
    std::vector<uint32_t> rows;
    for (const TStatRec& rec : AdapterStats) rows.push_back(rec.IfIndex);
    SelectedNIC = ChooseStartupRow(rows, CurrentNetworkFacts());
  }

  // A change of state runs cbOnTopClick, which reports its own failure.
  cbOnTop->setChecked(StayOnTopSetting);

  // Each of the remaining steps is reported on its own failure, so that the
  // window still ends in the compact view with monitoring running.
  RunReported([this] { sgMIB->SetRow(SelectedNIC); });
  DescribeShownAdapter();
  RunReported([this] { RestoreFormPlacement(frame_, kPlacementSection); });
  RunReported([this] {
    HideTitleBar();
    SetHeight(kCompactHeight);
    SetWidth(kCompactWidth);
  });
  KeepDragHandleReachable();
  RunReported([this] { btnStartClick(); });
  RunReported([this] { FinishRestart(); });
}

// The window is not shown yet: it waits for its first readings, taken on the
// reading thread like every other, and opens with them.
void TIPForm::StartupReading() {
  reads_->Ask(true);
  reads_->WaitEnded();
  std::span<const MIB_IFROW> rows;
  TReadingTime when;
  const TMibIPAddrArray* addresses = nullptr;
  if (!reads_->Take(&rows, &when, &addresses)) return;
  if (addresses)
    InitAdapterRows(*this, rows, when, *addresses);
  else
    InitAdapterRows(*this, rows, when);
}

void TIPForm::FinishRestart() {
  while (restart_.phase != TRestartPhase::None && reads_->WaitEnded())
    if (!RestartReadingArrived()) break;
}

void TIPForm::KeepDragHandleReachable() {
  // Where the window system takes no positions, it places the window.
  if (!WindowSystem().PositionsReported()) return;
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->geometry();
  const QRect handle(Image1->mapTo(this, QPoint(0, 0)), Image1->size());
  const QPoint place = ReachablePlace(QRect(Left(), Top(), Width(), Height()), handle, screens);
  if (place == QPoint(Left(), Top())) return;
  SetLeft(place.x());
  SetTop(place.y());
}

void TIPForm::FormClose() {
  // No tick from here on, nor the end of one under way.
  disconnect(Timer1, &QTimer::timeout, this, nullptr);
  Timer1->stop();
  tickInFlight_ = false;
  restart_ = {};
  if (ASTrayIcon1) ASTrayIcon1->SetOwnerPolls(false);
  // One operation: a refused write ends it, and the window closes anyway.
  RunReported([this] {
    SaveFormPlacement(frame_, kPlacementSection);
    WriteGeneralSettings();
  });
}

void TIPForm::WriteGeneralSettings() {
  TIniFile ini(SettingsFilePath());
  kNic.Write(ini, SelectedNIC);
  kStayOnTop.Write(ini, StayOnTopSetting);
}

void TIPForm::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closing_) return;
  if (InsideNestedLoop()) {
    // Asked from inside the About box's loop or a menu's: those end first,
    // and the window closes once the code that opened them has gone on.
    event->ignore();
    RunWhenUnwound(this, [this] { close(); });
    return;
  }
  closing_ = true;
  frame_.StopFixup();
  RunReported([this] { FormClose(); });
  emit Closed();
}

// ---- monitoring ----

// Ticks never overlap: the timer is off while the reading and the pass run
// and re-armed after them, for the rest of the second since this reading
// began. The reading runs on the reading thread, so a read that waits in the
// kernel leaves the window answering; the pass runs here once it arrives.
void TIPForm::Timer1Timer() {
  Timer1->stop();
  if (restart_.phase != TRestartPhase::None) {
    // Start or Reset waits for a reading: the tick comes after them.
    restart_.resume = true;
    return;
  }
  pacer_.ReadingBegins();
  reads_->Ask();
  tickInFlight_ = true;
}

void TIPForm::ReadingArrived() {
  if (restart_.phase != TRestartPhase::None) {
    RestartReadingArrived();
    return;
  }
  if (!tickInFlight_) {
    reads_->Drop();  // a reading that Freeze or the closing dropped
    return;
  }
  std::span<const MIB_IFROW> rows;
  TReadingTime when;
  bool ended = false;
  try {
    ended = reads_->Take(&rows, &when);
  } catch (...) {
    tickInFlight_ = false;  // a failed reading ends the tick: no further ticks
    throw;
  }
  if (!ended) return;  // a notice left over; the reading is still under way
  tickInFlight_ = false;
  UpdateAdapterRows(*this, rows, when);
  // The tray check rides on the tick while monitoring runs (one wake-up a
  // second, not two).
  if (ASTrayIcon1) ASTrayIcon1->PollTray();
  Timer1->start(pacer_.NextInterval());
}

void TIPForm::btnStartClick() {
  btnStart->setEnabled(false);
  Start1->setEnabled(false);
  btnStop->setEnabled(true);
  Freeze1->setEnabled(true);
  BeginRestart(true, false);
}

void TIPForm::Start1Click() {
  btnStartClick();
}

void TIPForm::btnStopClick() {
  btnStart->setEnabled(true);
  Start1->setEnabled(true);
  btnStop->setEnabled(false);
  Freeze1->setEnabled(false);
  Timer1->stop();
  tickInFlight_ = false;  // a reading under way is dropped when it ends
  // A Start still waiting for its readings ends with their passes alone.
  restart_.start = restart_.resume = false;
  if (ASTrayIcon1) ASTrayIcon1->SetOwnerPolls(false);
}

void TIPForm::Freeze1Click() {
  btnStopClick();
}

void TIPForm::btnResetClick() {
  // A tick whose reading was under way goes on as it would have after it.
  BeginRestart(false, tickInFlight_);
}

// Start and Reset: an initialisation pass on one reading (with the address
// table) and an update pass on the next, both taken on the reading thread;
// the command returns at once and finishes when they arrive, so a read that
// waits in the kernel never holds the window. A reading already under way
// (a tick's, or a command's before this one) ends after the command was
// given, so it serves as the first reading.
void TIPForm::BeginRestart(bool start, bool resume) {
  restart_.start = restart_.start || start;
  restart_.resume = restart_.resume || resume;
  tickInFlight_ = false;
  restart_.phase = TRestartPhase::Init;
  reads_->Ask(true);
}

bool TIPForm::RestartReadingArrived() {
  std::span<const MIB_IFROW> rows;
  TReadingTime when;
  const TMibIPAddrArray* addresses = nullptr;
  try {
    if (!reads_->Take(&rows, &when, &addresses)) return false;
    if (restart_.phase == TRestartPhase::Init) {
      if (!addresses) {
        // Asked for before the command: one with the addresses follows.
        reads_->Ask(true);
        return true;
      }
      InitAdapterRows(*this, rows, when, *addresses);
      restart_.phase = TRestartPhase::Update;
      // The first tick's difference starts at the update reading.
      if (restart_.start) pacer_.ReadingBegins();
      reads_->Ask();
      return true;
    }
    UpdateAdapterRows(*this, rows, when);
  } catch (...) {
    restart_ = {};  // a failed reading or pass ends the command there
    throw;
  }
  const TRestart done = std::exchange(restart_, {});
  if (done.start || done.resume) Timer1->start(pacer_.NextInterval());
  if (done.start && ASTrayIcon1) ASTrayIcon1->SetOwnerPolls(true);
  return true;
}

void TIPForm::Reset1Click() {
  btnResetClick();
}

void TIPForm::btnSelectNICClick() {
  SelectedNIC = sgMIB->Row();
  DescribeShownAdapter();
  TIniFile ini(SettingsFilePath());
  kNic.Write(ini, SelectedNIC);
}

// ---- other commands ----

void TIPForm::Exit1Click() {
  close();
}

void TIPForm::btnExitClick() {
  StayOnTopSetting = cbOnTop->isChecked();
  RunReported([this] { WriteGeneralSettings(); });
  close();
}

void TIPForm::About1Click() {
  if (aboutCommand_) aboutCommand_();
}

void TIPForm::MinimizetoTray1Click() {
  if (!ASTrayIcon1 || !ASTrayIcon1->InTray()) {
    // No tray to bring a hidden window back: minimize it the ordinary way,
    // onto the taskbar, which it must be on first.
    if (ASTrayIcon1) ASTrayIcon1->ShowOnTaskbarBeforeMinimize();
    showMinimized();
    return;
  }
  if (!inTray_) {
    // While a view change is still being settled, its target is the place.
    trayPos_ = frame_.SettledPos();
    frame_.StopFixup();
    // Shown again, the window is mapped afresh and framed then.
    frame_.CancelReframe();
    inTray_ = true;
    hide();
  }
  Restore1->setEnabled(true);
}

void TIPForm::Restore1Click() {
  RestoreApplication();
  Restore1->setEnabled(false);
}

void TIPForm::ASTrayIcon1DblClick() {
  RestoreApplication();
}

void TIPForm::Exit2Click() {
  close();
}

bool TIPForm::RestoreApplication() {
  if (inTray_) {
    inTray_ = false;
    // Minimized once onto the taskbar and restored there, the window would
    // otherwise be mapped minimized.
    WindowSystem().ClearIconicHint(this);
    show();
  } else if (isMinimized()) {
    trayPos_ = QPoint(Left(), Top());
    showNormal();
  } else {
    return false;
  }
  // A window manager may place a window shown again by its own rules:
  // the frame goes back where it was, in the view it had.
  frame_.ApplyOuterGeometry(trayPos_, QSize(Width(), Height()), true);
  frame_.StartFixup();
  raise();
  activateWindow();
  // The above state is given again once the window is back on screen.
  QTimer::singleShot(100, this, [this] { ApplyStayOnTop(); });
  return true;
}

void TIPForm::TrayChanged(bool inTray) {
  // The tray went away with the window in it: nothing could bring it back.
  if (!inTray && inTray_) Restore1Click();
}

// ---- the accounting's outputs ----

int32_t TIPForm::RowCount() const {
  return sgMIB->RowCount();
}
void TIPForm::SetRowCount(int32_t rows) {
  sgMIB->SetRowCount(rows);
  DescribeShownAdapter();
}
void TIPForm::SetCell(int32_t col, int32_t row, const std::string& text) {
  sgMIB->SetCell(col, row, text);
  if (col == colAdapter && row == SelectedNIC) DescribeShownAdapter();
}

// The strip shows the figures of its adapter but nowhere its name: a screen
// reader hears it in the window's description.
void TIPForm::DescribeShownAdapter() {
  QString text;
  if (SelectedNIC >= 1 && SelectedNIC < sgMIB->RowCount()) {
    const std::string name = sgMIB->Cell(colAdapter, SelectedNIC);
    if (!name.empty()) text = QStringLiteral("Adapter: ") + QString::fromStdString(name);
  }
  if (text != accessibleDescription()) setAccessibleDescription(text);
}
std::string TIPForm::Cell(int32_t col, int32_t row) const {
  return sgMIB->Cell(col, row);
}

void TIPForm::SetLabel(TLabelId label, const std::string& text) {
  // In TLabelId's order.
  QLabel* const labels[] = {lbCurrentIn, lbPeakIn, lbAvgIn, lbCurrentOut, lbPeakOut, lbAvgOut};
  QLabel* const target = labels[static_cast<int>(label)];
  // Most passes bring the same texts: compared first, they cost no QString.
  if (target->text() != QLatin1String(text.data(), static_cast<qsizetype>(text.size())))
    target->setText(QString::fromStdString(text));
}

void TIPForm::SetGaugeMax(TGaugeId gauge, int32_t value) {
  (gauge == TGaugeId::In ? Gauge1 : Gauge2)->SetMaxValue(value);
}

void TIPForm::SetGaugeProgress(TGaugeId gauge, int32_t value) {
  (gauge == TGaugeId::In ? Gauge1 : Gauge2)->SetProgress(value);
}

}  // namespace vorn
