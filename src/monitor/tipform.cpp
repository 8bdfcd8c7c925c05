#include "monitor/tipform.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWindow>
#include <algorithm>

#include "about/taboutbox.h"
#include "components/error_box.h"
#include "components/tastrayicon.h"
#include "components/tgauge.h"
#include "desktop/x11_window.h"
#include "desktop/x11_wm_hints.h"
#include "interfaces/startup_interface.h"
#include "monitor/accounting.h"
#include "monitor/tipform_grid.h"
#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings/settings_path.h"

namespace vorn {

TIPForm* IPForm = nullptr;

namespace {

constexpr const char* kVersionText = "1.3";
constexpr int kCompactWidth = 412, kCompactHeight = 46;
constexpr int kFullWidth = 523, kFullHeight = 277;
// The full view's client area, where its controls are laid out; its outer
// size less this is the border the layout puts around the client area.
const QSize kFullClient(515, 270);
const QSize kLayoutBorder = QSize(kFullWidth, kFullHeight) - kFullClient;
// X11 keeps window positions and sizes in 16 bits.
constexpr int kMaxWindowExtent = 32767;
constexpr int kMinWindowPos = -32768, kMaxWindowPos = 32767;

std::optional<QMargins> g_frameOverride;
std::optional<bool> g_positionsOverride;
QMargins g_lastDecorated;  // frame extents the window manager last reported

// The connections run the handlers through this, so that what a handler
// throws is shown in the error box and never reaches the event loop.
template <typename F>
auto Reported(F handler) {
  return [handler] { RunReported(handler); };
}

}  // namespace

void TIPForm::SetFrameExtentsOverride(std::optional<QMargins> extents) {
  g_frameOverride = extents;
}

void TIPForm::SetPositionsReportedOverride(std::optional<bool> reported) {
  g_positionsOverride = reported;
}

bool TIPForm::PositionsReported() {
  if (g_positionsOverride) return *g_positionsOverride;
  // A Wayland client is never told where its window is, nor may it say.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TIPForm::TIPForm(QWidget* parent) : QWidget(parent) {
  IPForm = this;
  CreateControls();
  ConnectHandlers();
  frameFixup_.setInterval(50);
  connect(&frameFixup_, &QTimer::timeout, this, &TIPForm::FrameFixupStep);
  FormCreate();
}

TIPForm::~TIPForm() {
  if (IPForm == this) IPForm = nullptr;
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

  connect(ASTrayIcon1, &TASTrayIcon::OnDblClick, this, Reported([this] { ASTrayIcon1DblClick(); }));
  connect(ASTrayIcon1, &TASTrayIcon::InTrayChanged, this,
          [this](bool inTray) { RunReported([this, inTray] { TrayChanged(inTray); }); });
}

// ---- start and end ----

void TIPForm::FormCreate() {
  setWindowTitle(windowTitle() + QLatin1Char(' ') + QLatin1String(kVersionText));

  static const char* const kHeaders[kGridColumns] = {"Adapter",  "MAC-address",  "IP-Address",
                                                     "kbps in",  "Peak in/sec",  "Avg. in/sec",
                                                     "kbps out", "Peak out/sec", "Avg. out/sec"};
  for (int32_t c = 0; c < kGridColumns; ++c) sgMIB->SetCell(c, 0, kHeaders[c]);

  Timer1->setInterval(1000);
  RunReported([this] { RefreshAdapters(*this, true); });

  bool nicStored = true;
  RunReported([&nicStored] {
    const TIniFile ini(SettingsFilePath());
    StayOnTopSetting = ini.ReadBool(kGeneralSection, kStayOnTopKey, kStayOnTopDefault);
    SelectedNIC = ini.ReadInteger(kGeneralSection, kNicKey, kNicDefault);
    // No value holds a line break: the default comes back only for a missing key.
    nicStored = ini.ReadString(kGeneralSection, kNicKey, "\n") != "\n";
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
  RunReported([this] { RestoreFormPlacement(IPForm ? *IPForm : *this, kPlacementSection); });
  RunReported([this] {
    HideTitleBar();
    SetHeight(kCompactHeight);
    SetWidth(kCompactWidth);
  });
  RunReported([this] { btnStartClick(); });
}

void TIPForm::FormClose() {
  // No tick from here on.
  disconnect(Timer1, &QTimer::timeout, this, nullptr);
  Timer1->stop();
  setAttribute(Qt::WA_DeleteOnClose);
  // One operation: a refused write ends it, and the window closes anyway.
  RunReported([this] {
    SaveFormPlacement(IPForm ? *IPForm : *this, kPlacementSection);
    WriteGeneralSettings();
  });
}

void TIPForm::WriteGeneralSettings() {
  TIniFile ini(SettingsFilePath());
  ini.WriteInteger(kGeneralSection, kNicKey, SelectedNIC);
  ini.WriteBool(kGeneralSection, kStayOnTopKey, StayOnTopSetting);
}

void TIPForm::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closing_) return;
  closing_ = true;
  frameFixup_.stop();
  RunReported([this] { FormClose(); });
  emit Closed();
}

// ---- monitoring ----

void TIPForm::Timer1Timer() {
  Timer1->stop();
  RefreshAdapters(*this, false);
  Timer1->start();  // the next tick comes a full interval after this one's work
}

void TIPForm::btnStartClick() {
  btnStart->setEnabled(false);
  Start1->setEnabled(false);
  btnStop->setEnabled(true);
  Freeze1->setEnabled(true);
  RestartStatistics(*this);
  Timer1->start();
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
}

void TIPForm::Freeze1Click() {
  btnStopClick();
}

void TIPForm::btnResetClick() {
  RestartStatistics(*this);
}

void TIPForm::Reset1Click() {
  RestartStatistics(*this);
}

void TIPForm::btnSelectNICClick() {
  SelectedNIC = sgMIB->Row();
  TIniFile(SettingsFilePath()).WriteInteger(kGeneralSection, kNicKey, SelectedNIC);
}

// ---- views ----

void TIPForm::NormalView1Click() {
  NormalView1->setChecked(true);
  AdapterView1->setChecked(false);
  HideTitleBar();
  SetHeight(kCompactHeight);
  SetWidth(kCompactWidth);
}

void TIPForm::btnNormalViewClick() {
  if (NormalView1->isEnabled()) NormalView1Click();
}

void TIPForm::AdapterView1Click() {
  AdapterView1->setChecked(true);
  NormalView1->setChecked(false);
  if (TitleBarShown()) {
    // Chosen again while shown: the same client area, caption and all.
    ApplyOuterGeometry(QPoint(Left(), Top()), kFullClient.grownBy(FrameExtents()));
    clientTarget_ = kFullClient;
    StartFrameFixup();
    return;
  }
  SetHeight(kFullHeight);
  SetWidth(kFullWidth);
  ShowTitleBar();
}

void TIPForm::SelectAdapter1Click() {
  if (AdapterView1->isEnabled()) AdapterView1Click();
}

bool TIPForm::TitleBarShown() const {
  return !(windowFlags() & Qt::FramelessWindowHint);
}

void TIPForm::SetWindowFrame(bool titleBar) {
  const Qt::WindowFlags flags =
      Qt::Window |
      (titleBar ? Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                : Qt::FramelessWindowHint);
  if (windowHandle() && isVisible()) {
    // On a mapped window: switch the live window, never hide and show it
    // (the window manager can leave it unmapped).
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
  } else {
    setWindowFlags(flags);
  }
  const int border = titleBar ? 0 : 1;
  client_->move(border, border);
  client_->resize(std::max(0, width() - 2 * border), std::max(0, height() - 2 * border));
  // Qt's own state update on a flag change drops the above state.
  ApplyStayOnTop();
}

void TIPForm::HideTitleBar() {
  if (!TitleBarShown()) return;
  const QPoint pos(Left(), Top());
  const QSize outer =
      clientTarget_ ? *clientTarget_ + kLayoutBorder : QSize(Width(), Height() - CaptionHeight());
  SetWindowFrame(false);
  clientTarget_.reset();
  // A window being mapped anew is still mapped again by the fix-up.
  if (reframe_ == Reframe::Watch) reframe_ = Reframe::None;
  ApplyOuterGeometry(pos, outer);
  StartFrameFixup();
  repaint();
}

void TIPForm::ShowTitleBar() {
  if (TitleBarShown()) return;
  const QPoint pos(Left(), Top());
  // The window manager's frame goes around the layout's client area,
  // whatever the frame's borders: the controls and the grid are whole.
  const QSize client = (QSize(Width(), Height()) - kLayoutBorder).expandedTo(QSize(1, 1));
  SetWindowFrame(true);
  // The frame's extents may only be known once the window manager has
  // framed the window; the fix-up puts the frame around the client then.
  ApplyOuterGeometry(pos, client.grownBy(FrameExtents()));
  clientTarget_ = client;
  if (IsX11() && isVisible() && reframe_ == Reframe::None) reframe_ = Reframe::Watch;
  StartFrameFixup();
  repaint();
}

// ---- stay on top ----

void TIPForm::SetFormStyleStayOnTop(bool onTop) {
  stayOnTop_ = onTop;
  ApplyStayOnTop();
}

void TIPForm::ApplyStayOnTop() {
  if (isVisible()) SetAbove(this, stayOnTop_);
}

void TIPForm::cbOnTopClick() {
  const bool on = cbOnTop->isChecked();
  StayonTop1->setChecked(on);
  StayOnTopSetting = on;
  SetFormStyleStayOnTop(on);
  TIniFile(SettingsFilePath()).WriteBool(kGeneralSection, kStayOnTopKey, StayOnTopSetting);
  NormalView1Click();
}

void TIPForm::StayonTop1Click() {
  if (StayonTop1->isChecked()) {
    StayonTop1->setChecked(false);
    cbOnTop->setChecked(false);
    StayOnTopSetting = false;
  } else {
    StayonTop1->setChecked(true);
    cbOnTop->setChecked(true);
    StayOnTopSetting = true;
  }
  SetFormStyleStayOnTop(StayonTop1->isChecked());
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
  if (AboutBox) AboutBox->ShowModal();
}

void TIPForm::MinimizetoTray1Click() {
  if (!ASTrayIcon1 || !ASTrayIcon1->InTray()) {
    // No tray to bring a hidden window back: minimize it the ordinary way,
    // onto the taskbar.
    showMinimized();
    return;
  }
  if (!inTray_) {
    // While a view change is still being settled, its target is the place.
    trayPos_ = frameFixup_.isActive() ? targetPos_ : QPoint(Left(), Top());
    frameFixup_.stop();
    // Shown again, the window is mapped afresh and framed then.
    reframe_ = Reframe::None;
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
    ClearIconicInitialState(this);
    show();
  } else if (isMinimized()) {
    trayPos_ = QPoint(Left(), Top());
    showNormal();
  } else {
    return false;
  }
  // A window manager may place a window shown again by its own rules:
  // the frame goes back where it was, in the view it had.
  ApplyOuterGeometry(trayPos_, QSize(Width(), Height()), true);
  StartFrameFixup();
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

// ---- window events ----

void TIPForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Disabled controls get no mouse events, so their right clicks are
  // caught before the window hands them out.
  if (windowHandle() && windowHandle() != filteredWindow_) {
    filteredWindow_ = windowHandle();
    filteredWindow_->installEventFilter(this);
  }
  // After the window is mapped: an above state set before the map sticks.
  QTimer::singleShot(0, this, [this] { ApplyStayOnTop(); });
}

void TIPForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The window has one fixed size per view. A window system that maximizes
  // it anyway (a client-side title bar's button, a double click on it) is
  // undone, so no maximized state reaches the strip.
  if (event->type() == QEvent::WindowStateChange &&
      (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    QTimer::singleShot(0, this, [this] {
      const Qt::WindowStates st = windowState();
      if (!(st & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
      setWindowState(st & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
      ApplyOuterGeometry(targetPos_, targetSize_);
      StartFrameFixup();
    });
  }
}

void TIPForm::contextMenuEvent(QContextMenuEvent* event) {
  PopupMenu1->popup(event->globalPos());
  event->accept();
}

void TIPForm::paintEvent(QPaintEvent*) {
  if (TitleBarShown()) return;
  // The strip's one-pixel border.
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TIPForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int border = TitleBarShown() ? 0 : 1;
  client_->setGeometry(border, border, std::max(0, width() - 2 * border),
                       std::max(0, height() - 2 * border));
}

void TIPForm::BeginDrag(QMouseEvent* event) {
  // A window being mapped anew is left to be mapped.
  if (reframe_ != Reframe::Withdrawing) frameFixup_.stop();
  movePending_ = systemMoving_ = dragging_ = false;
  pressPos_ = event->globalPosition().toPoint();
  dragOffset_ = pressPos_ - QPoint(Left(), Top());
  // A Wayland compositor starts its move only while the press it is given
  // is still held; an X window manager would start one after a quick
  // release too, and is asked once the pointer moves.
  if (!IsX11() && windowHandle() && windowHandle()->startSystemMove()) return;
  movePending_ = true;
}

bool TIPForm::DragMoved(QMouseEvent* event) {
  if (movePending_ && (event->buttons() & Qt::LeftButton)) {
    movePending_ = false;
    if (IsX11()) {
      const qreal ratio = windowHandle() ? windowHandle()->devicePixelRatio() : 1.0;
      systemMoving_ = StartSystemMove(this, (QPointF(pressPos_) * ratio).toPoint());
      return true;
    }
    dragging_ = true;  // no window manager to ask: moved by hand
  }
  if (!dragging_) return false;
  ApplyOuterGeometry(event->globalPosition().toPoint() - dragOffset_, QSize(Width(), Height()),
                     true);
  return true;
}

bool TIPForm::DragReleased(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const bool handled = movePending_ || systemMoving_ || dragging_;
  // The release reached the window, so the window manager had not taken
  // the pointer yet: its move would begin with no button held.
  if (systemMoving_) CancelSystemMove(this);
  movePending_ = systemMoving_ = dragging_ = false;
  return handled;
}

void TIPForm::mousePressEvent(QMouseEvent* event) {
  // Only the window's own surface (the strip's border) is a handle; presses
  // that children passed on are not.
  if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
    BeginDrag(event);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

bool TIPForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) {
    // Anchored left, top and right: the grid's right edge follows the window's.
    sgMIB->resize(std::max(0, client_->width() - sgMIB->x()), sgMIB->height());
    return false;
  }
  if (watched == filteredWindow_ && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    QWidget* under = childAt(me->position().toPoint());
    if (me->button() == Qt::RightButton && under && !under->isEnabled()) {
      PopupMenu1->popup(me->globalPosition().toPoint());
      return true;
    }
    return false;
  }
  if (watched != client_ && watched != Image1 && watched != this) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton || watched == this) return false;
      // On the client area only its bare surface is a handle.
      if (watched == client_ && client_->childAt(me->position().toPoint()) != nullptr) return false;
      BeginDrag(me);
      return true;
    }
    case QEvent::MouseMove:
      return DragMoved(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      return DragReleased(static_cast<QMouseEvent*>(event));
    default:
      return false;
  }
}

// ---- geometry: the window's outer frame ----

QMargins TIPForm::DecoratedExtents() const {
  if (g_frameOverride) return *g_frameOverride;
  if (TitleBarShown() && isVisible() && windowHandle()) {
    const QMargins m = windowHandle()->frameMargins();
    if (!m.isNull()) g_lastDecorated = m;
  }
  return g_lastDecorated;
}

QMargins TIPForm::FrameExtents() const {
  return TitleBarShown() ? DecoratedExtents() : QMargins();
}

int TIPForm::CaptionHeight() const {
  const QMargins m = DecoratedExtents();
  return std::max(0, m.top() - m.bottom());
}

void TIPForm::ApplyOuterGeometry(QPoint outerPos, QSize outerSize, bool place) {
  outerPos = QPoint(std::clamp(outerPos.x(), kMinWindowPos, kMaxWindowPos),
                    std::clamp(outerPos.y(), kMinWindowPos, kMaxWindowPos));
  targetPos_ = outerPos;
  targetSize_ = outerSize;
  const QMargins m = FrameExtents();
  const QSize client(std::clamp(outerSize.width() - m.left() - m.right(), 1, kMaxWindowExtent),
                     std::clamp(outerSize.height() - m.top() - m.bottom(), 1, kMaxWindowExtent));
  if (minimumSize() != client || maximumSize() != client) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // A window never placed keeps the position the window system gives it.
  if (place || isVisible() || testAttribute(Qt::WA_Moved))
    setGeometry(QRect(outerPos + QPoint(m.left(), m.top()), client));
  else
    resize(client);
  if (minimumSize() != client || maximumSize() != client) setFixedSize(client);
}

void TIPForm::StartFrameFixup() {
  if (!IsX11() || !isVisible()) return;
  fixupRounds_ = 0;
  frameFixup_.start();
}

void TIPForm::FrameFixupStep() {
  if (reframe_ == Reframe::Withdrawing) {
    fixupRounds_ = 0;  // the fix-up starts over once the window is back
    if (!Withdrawn(this) && ++reframeWait_ < 40) return;
    reframe_ = Reframe::None;
    // The window manager dropped the window's states with it; the taskbar
    // state goes into the property before the map, the above state after.
    if (ASTrayIcon1) ASTrayIcon1->ApplyHideForm();
    MapAgain(this);
    QTimer::singleShot(100, this, [this] {
      ApplyStayOnTop();
      if (ASTrayIcon1) ASTrayIcon1->ApplyHideForm();
    });
    return;
  }
  if (reframe_ == Reframe::Watch && fixupRounds_ >= 8) {
    reframe_ = Reframe::None;
    if (TitleBarShown() && windowHandle() && windowHandle()->frameMargins().isNull()) {
      Withdraw(this);
      reframe_ = Reframe::Withdrawing;
      reframeWait_ = 0;
      return;
    }
  }
  if (++fixupRounds_ > 20 || dragging_) {
    frameFixup_.stop();
    return;
  }
  QSize size = targetSize_;
  if (clientTarget_ && TitleBarShown()) size = clientTarget_->grownBy(FrameExtents());
  const QMargins m = FrameExtents();
  const QRect want(
      targetPos_ + QPoint(m.left(), m.top()),
      QSize(size.width() - m.left() - m.right(), size.height() - m.top() - m.bottom()));
  if (geometry() != want || size != targetSize_) {
    ApplyOuterGeometry(targetPos_, size);
  }
}

int32_t TIPForm::Left() const {
  if (!PositionsReported()) return askedPos_.value_or(QPoint()).x();
  return geometry().x() - FrameExtents().left();
}
int32_t TIPForm::Top() const {
  if (!PositionsReported()) return askedPos_.value_or(QPoint()).y();
  return geometry().y() - FrameExtents().top();
}
int32_t TIPForm::Width() const {
  const QMargins m = FrameExtents();
  return width() + m.left() + m.right();
}
int32_t TIPForm::Height() const {
  const QMargins m = FrameExtents();
  return height() + m.top() + m.bottom();
}

void TIPForm::SetLeft(int32_t value) {
  if (value == Left()) return;
  const QPoint pos(value, Top());
  if (!PositionsReported()) askedPos_ = pos;
  ApplyOuterGeometry(pos, QSize(Width(), Height()), true);
}

void TIPForm::SetTop(int32_t value) {
  if (value == Top()) return;
  const QPoint pos(Left(), value);
  if (!PositionsReported()) askedPos_ = pos;
  ApplyOuterGeometry(pos, QSize(Width(), Height()), true);
}

void TIPForm::SetWidth(int32_t value) {
  clientTarget_.reset();
  ApplyOuterGeometry(QPoint(Left(), Top()), QSize(value, Height()));
}

void TIPForm::SetHeight(int32_t value) {
  clientTarget_.reset();
  ApplyOuterGeometry(QPoint(Left(), Top()), QSize(Width(), value));
}

namespace {
TPlacementRect OuterRect(const TIPForm& f) {
  const auto clampInt = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {f.Left(), f.Top(), clampInt(int64_t{f.Left()} + f.Width()),
          clampInt(int64_t{f.Top()} + f.Height())};
}
}  // namespace

bool TIPForm::GetFormPlacement(TWindowPlacement& placement) const {
  // Where the window system keeps positions to itself, the one stored
  // stays: with none given, nothing could be written but a guess.
  if (!PositionsReported() && !askedPos_) return false;
  placement.showCmd = isMinimized()   ? SW_SHOWMINIMIZED
                      : isMaximized() ? SW_SHOWMAXIMIZED
                                      : SW_SHOWNORMAL;
  placement.rcNormalPosition = OuterRect(*this);
  return true;
}

bool TIPForm::GetApplicationPlacement(TWindowPlacement& placement) const {
  // In the tray the program counts as minimized, as on the taskbar.
  placement.showCmd = (isMinimized() || inTray_) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  placement.rcNormalPosition = OuterRect(*this);
  return true;
}

// ---- the accounting's outputs ----

int32_t TIPForm::RowCount() const {
  return sgMIB->RowCount();
}
void TIPForm::SetRowCount(int32_t rows) {
  sgMIB->SetRowCount(rows);
}
void TIPForm::SetCell(int32_t col, int32_t row, const std::string& text) {
  sgMIB->SetCell(col, row, text);
}
std::string TIPForm::Cell(int32_t col, int32_t row) const {
  return sgMIB->Cell(col, row);
}

void TIPForm::SetLabel(TLabelId label, const std::string& text) {
  QLabel* target = nullptr;
  switch (label) {
    case TLabelId::CurrentIn:
      target = lbCurrentIn;
      break;
    case TLabelId::PeakIn:
      target = lbPeakIn;
      break;
    case TLabelId::AvgIn:
      target = lbAvgIn;
      break;
    case TLabelId::CurrentOut:
      target = lbCurrentOut;
      break;
    case TLabelId::PeakOut:
      target = lbPeakOut;
      break;
    case TLabelId::AvgOut:
      target = lbAvgOut;
      break;
  }
  if (target) target->setText(QString::fromStdString(text));
}

void TIPForm::SetGaugeMax(TGaugeId gauge, int32_t value) {
  (gauge == TGaugeId::In ? Gauge1 : Gauge2)->SetMaxValue(value);
}

void TIPForm::SetGaugeProgress(TGaugeId gauge, int32_t value) {
  (gauge == TGaugeId::In ? Gauge1 : Gauge2)->SetProgress(value);
}

}  // namespace vorn
