// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: the compact strip and the full view with the adapter
// grid, the once-a-second cycle and every command.
//
// Context menu PopupMenu1 (right click anywhere on the window, the Menu key
// or Shift+F10), top to bottom; objectNames as the items' names:
//   Start1 "Start" | Freeze1 "Freeze" | Reset1 "Reset" | N1 ---
//   StayonTop1 "Stay on Top" (checkable) | N2 ---
//   NormalView1 "Normal View" (checkable) | AdapterView1 "Full View" (checkable)
//   MinimizetoTray1 "Minimize to Tray" | N3 ---
//   SelectAdapter1 "Select Adapter" | N4 --- | About1 "About" | N5 --- | Exit1 "Exit"
// Start1/Freeze1 are enabled exactly when btnStart/btnStop are.
//
// The tray icon ASTrayIcon1 with its menu PopupMenu2: Restore1 "Restore"
// (enabled while the window is in the tray, and left on by a double click
// that brought it back) | Exit2 "Exit".

#include <QPoint>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

#include "monitor/adapter_display.h"
#include "monitor/outer_frame.h"
#include "monitor/table_read_thread.h"
#include "monitor/tick_pacer.h"
#include "settings/form_util.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

namespace vorn {

class TASTrayIcon;
class TDragHandle;
class TGauge;
class TStringGrid;

class TIPForm : public QWidget, public IAdapterDisplay {
  Q_OBJECT

 public:
  // Builds the window from its layout, then runs FormCreate. Tests stand in
  // for a window manager's frame extents (none asks the window system) and
  // for the clock that spaces the readings (nullptr: the monotonic clock).
  explicit TIPForm(QWidget* parent = nullptr, TOuterFrame::Extents frameExtents = {},
                   TTickPacer::Clock tickClock = nullptr);
  ~TIPForm() override;

  // Components, in declaration order.
  QTimer* Timer1 = nullptr;
  TStringGrid* sgMIB = nullptr;
  QCheckBox* cbOnTop = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Bevel2 = nullptr;
  TGauge* Gauge1 = nullptr;
  QLabel* lbCurrentIn = nullptr;
  QLabel* lbPeakIn = nullptr;
  QLabel* lbAvgIn = nullptr;
  QLabel* Label12 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label2 = nullptr;
  QFrame* Bevel1 = nullptr;
  TGauge* Gauge2 = nullptr;
  QLabel* lbCurrentOut = nullptr;
  QLabel* lbPeakOut = nullptr;
  QLabel* lbAvgOut = nullptr;
  QLabel* Label13 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Start1 = nullptr;
  QAction* Freeze1 = nullptr;
  QAction* Reset1 = nullptr;
  QAction* N1 = nullptr;
  QAction* StayonTop1 = nullptr;
  QAction* N2 = nullptr;
  QAction* AdapterView1 = nullptr;
  QAction* N3 = nullptr;
  QAction* SelectAdapter1 = nullptr;
  QAction* N4 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* About1 = nullptr;
  QAction* N5 = nullptr;
  QAction* NormalView1 = nullptr;
  QPushButton* btnExit = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnReset = nullptr;
  QPushButton* btnNormalView = nullptr;
  QLabel* StaticText1 = nullptr;
  QPushButton* btnSelectNIC = nullptr;
  TASTrayIcon* ASTrayIcon1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* Restore1 = nullptr;
  QAction* Exit2 = nullptr;
  QAction* MinimizetoTray1 = nullptr;

  // Handlers. They may throw; the connections to the controls report what
  // they throw in the error box.
  void FormCreate();
  void FormClose();
  void Timer1Timer();
  void btnStartClick();
  void Start1Click();
  void btnStopClick();
  void Freeze1Click();
  void btnResetClick();
  void Reset1Click();
  void btnSelectNICClick();
  void NormalView1Click();
  void btnNormalViewClick();
  void AdapterView1Click();
  void SelectAdapter1Click();
  void cbOnTopClick();
  void StayonTop1Click();
  void Exit1Click();
  void btnExitClick();
  void About1Click();
  // What About does; the program block, which owns the About box, sets it.
  void SetAboutCommand(std::function<void()> command) { aboutCommand_ = std::move(command); }
  void MinimizetoTray1Click();
  void Restore1Click();
  void ASTrayIcon1DblClick();
  void Exit2Click();
  void HideTitleBar();
  void ShowTitleBar();

  bool TitleBarShown() const;
  // A tick's reading, or one of Start's or Reset's, is under way on the
  // reading thread; the pass runs when it arrives.
  bool ReadingInFlight() const { return tickInFlight_ || restart_.phase != TRestartPhase::None; }
  // Hidden by "Minimize to Tray", waiting for the tray to bring it back.
  bool InTray() const { return inTray_; }
  // The above state the window asks the window manager for.
  bool StaysOnTop() const { return stayOnTop_; }
  // Height the title bar adds to the window: the top frame extent less the
  // bottom one, as the window manager last reported them.
  int CaptionHeight() const { return frame_.CaptionHeight(); }

  // IAdapterDisplay: the grid, the six compact labels and the two gauges.
  int32_t RowCount() const override;
  void SetRowCount(int32_t rows) override;
  void SetCell(int32_t col, int32_t row, const std::string& text) override;
  std::string Cell(int32_t col, int32_t row) const override;
  void SetLabel(TLabelId label, const std::string& text) override;
  void SetGaugeMax(TGaugeId gauge, int32_t value) override;
  void SetGaugeProgress(TGaugeId gauge, int32_t value) override;

  // Outer (frame) geometry.
  int32_t Left() const { return frame_.Left(); }
  int32_t Top() const { return frame_.Top(); }
  int32_t Width() const { return frame_.Width(); }
  int32_t Height() const { return frame_.Height(); }
  void SetLeft(int32_t value) { frame_.SetLeft(value); }
  void SetTop(int32_t value) { frame_.SetTop(value); }
  void SetWidth(int32_t value) { frame_.SetWidth(value); }
  void SetHeight(int32_t value) { frame_.SetHeight(value); }

 signals:
  // The window has run its closing steps; the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TTickPacer pacer_;  // readings one second apart
  // The ticks' readings, off this thread; its notice runs ReadingArrived.
  std::unique_ptr<TTableReadThread> reads_;
  QSocketNotifier* readsReady_ = nullptr;
  bool tickInFlight_ = false;
  // Start's and Reset's two readings (an initialisation and an update pass)
  // and what the command does once they have arrived.
  enum class TRestartPhase { None, Init, Update };
  struct TRestart {
    TRestartPhase phase = TRestartPhase::None;
    bool start = false;   // Start's end: the timer and the tray checks
    bool resume = false;  // a tick was due meanwhile: the timer goes on
  };
  TRestart restart_;
  void ReadingArrived();
  void BeginRestart(bool start, bool resume);
  // One of the restart's readings arrived: its pass; false when none had.
  bool RestartReadingArrived();
  // Before the window is shown: the first reading's initialisation pass,
  // and the wait for Start's readings, so that it opens with their figures.
  void StartupReading();
  void FinishRestart();
  std::function<void()> aboutCommand_;
  QWidget* client_ = nullptr;
  QPointer<QWindow> filteredWindow_;  // holds every control; inset by the strip's border
  bool stayOnTop_ = true;
  bool closing_ = false;
  bool inTray_ = false;
  bool menuFromKeyboard_ = false;  // PopupMenu1 was last opened by a key
  QPoint trayPos_;  // outer top-left when it went into the tray
  static constexpr int kCompactWidth = 412, kCompactHeight = 46;
  static constexpr int kFullWidth = 523, kFullHeight = 277;
  // The full view's client area, where its controls are laid out; its outer
  // size less this is the border the layout puts around the client area.
  static constexpr QSize kFullClient{515, 270};
  static constexpr QSize kLayoutBorder = QSize(kFullWidth, kFullHeight) - kFullClient;
  TOuterFrame frame_;
  TDragHandle* drag_ = nullptr;

  void CreateControls();  // the layout
  void ConnectHandlers();
  void SetFormStyleStayOnTop(bool onTop);
  void ApplyStayOnTop();
  void SetWindowFrame(bool titleBar);
  void LayoutClient();
  void WriteGeneralSettings();
  // A place stored where no screen is any more would leave the strip out
  // of reach: its drag arrow is brought onto the nearest screen.
  void KeepDragHandleReachable();
  // Shows the window again as it was when it went into the tray or was
  // minimized; false (and nothing done) when it is neither.
  bool RestoreApplication();
  void TrayChanged(bool inTray);
  // The window's accessible description: the adapter the strip shows.
  void DescribeShownAdapter();
  // Shift+F10: the context menu, as the Menu key opens it.
  void OpenMenuFromKeyboard();
};

// The one main window; set before its creation steps run.
extern TIPForm* IPForm;

}  // namespace vorn
