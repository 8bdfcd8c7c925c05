// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's layout: every control with its position and size in
// pixels (no scaling), caption, hint, font and colours, in the order the
// controls are laid on the window (later ones lie above earlier ones).

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/layout_util.h"
#include "components/caption_ties.h"
#include "components/drag_handle.h"
#include "components/fitted_text.h"
#include "components/program_icon.h"
#include "components/tastrayicon.h"
#include "components/tgauge.h"
#include "components/tgauge_accessible.h"
#include "desktop/window_system_choice.h"
#include "monitor/tipform.h"
#include "monitor/tipform_grid.h"

namespace vorn {

namespace {

const QColor kCream(255, 255, 230);  // 15138815

// A group box without caption: an etched frame whose top line sits where a
// caption's middle would be.
class TCaptionlessGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int top = fontMetrics().height() / 2 - 1;
    const QRect r(0, top, width() - 1, height() - 1 - top);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(r.adjusted(1, 1, 0, 0));
  }
};

// `meaning` says which figure it is: its text is the figure itself, which is
// what a screen reader reads as its name.
QLabel* FigureLabel(QWidget* parent, const char* name, int left, int top, const QColor& text,
                    const char* meaning) {
  // Fitted: a figure wider than the label is drawn narrower, never cut.
  auto* l = Place(new TFittedLabel(QStringLiteral("0 "), parent), name, left, top, 41, 14);
  l->setAccessibleDescription(QString::fromLatin1(meaning));
  l->setAlignment(Qt::AlignRight | Qt::AlignTop);
  l->setFont(SubstitutedPixelFont("MS Sans Serif", 11, true));
  l->setAutoFillBackground(true);
  QPalette pal = l->palette();
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::WindowText, text);
  l->setPalette(pal);
  return l;
}

QPushButton* Button(QWidget* parent, const char* name, int left, int top, const char* caption,
                    const char* hint) {
  auto* b = Place(new QPushButton(QString::fromLatin1(caption), parent), name, left, top, 68, 19);
  b->setFont(SubstitutedPixelFont("Arial", 11));
  b->setToolTip(QString::fromLatin1(hint));
  return b;
}

QLabel* KbpsLabel(QWidget* parent, const char* name, int left, int top) {
  auto* l = Place(new QLabel(QStringLiteral("kbps"), parent), name, left, top, 20, 12);
  l->setFont(SubstitutedPixelFont("Arial", 9));
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

QFrame* Bevel(QWidget* parent, const char* name, int left, int top, int width) {
  auto* f = Place(new QFrame(parent), name, left, top, width, 15);
  f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  f->setLineWidth(1);
  return f;
}

// Named by its row's caption, which `caption` ties to it.
TGauge* Gauge(QWidget* parent, const char* name, const QColor& fore, int fontPixels, int max,
              QLabel* caption, const char* direction) {
  auto* g = Place(new TGauge(parent), name, 33, 8, 198, 13);
  caption->setBuddy(g);  // no mnemonic in the caption: only the label relation
  g->setAccessibleName(caption->accessibleName());
  g->setAccessibleDescription(
      QStringLiteral("Current %1 rate, percent of its peak").arg(QLatin1String(direction)));
  g->SetBackColor(kCream);
  g->SetForeColor(fore);
  g->setFont(SubstitutedPixelFont("MS Sans Serif", fontPixels));
  g->SetMaxValue(max);
  g->SetProgress(0);
  return g;
}

}  // namespace

void TIPForm::CreateControls() {
  // Before the gauges are made, so that a screen reader finds them as
  // progress bars from their first query.
  InstallGaugeAccessibility();
  setObjectName(QStringLiteral("IPForm"));
  setWindowTitle(QStringLiteral(" VORN "));
  setWindowIcon(ProgramIcon());
  setFont(SubstitutedPixelFont("MS Sans Serif", 11));
  setToolTip(QStringLiteral("Right Click for Menu"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));  // button face
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  // Title bar with the system menu and minimize, no maximize; fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kFullClient);

  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setGeometry(QRect(QPoint(0, 0), kFullClient));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setTimerType(Qt::PreciseTimer);  // each pass counts as one second
  Timer1->setSingleShot(true);             // re-armed by the tick after its work

  Image1 = Place(new QLabel(client_), "Image1", 4, 14, 16, 16);
  Image1->setPixmap(MovePicture());
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setToolTip(QStringLiteral("Move"));
  Image1->setAccessibleName(QStringLiteral("Move"));
  Image1->setAccessibleDescription(QStringLiteral("Drag to move the window"));

  sgMIB = Place(new TStringGrid(client_), "sgMIB", 2, 104, 513, 164);
  sgMIB->setFont(SubstitutedPixelFont("Arial Narrow", 13));
  sgMIB->setItemDelegate(new TFittedTextDelegate(sgMIB));
  sgMIB->horizontalHeader()->setFont(SubstitutedPixelFont("Arial Narrow", 13));
  {
    auto* headerStyle = new TFittedHeaderStyle;
    headerStyle->setParent(sgMIB->horizontalHeader());  // a widget's style is not its child
    sgMIB->horizontalHeader()->setStyle(headerStyle);
  }
  {
    QPalette gp = sgMIB->palette();
    gp.setColor(QPalette::Base, kCream);
    gp.setColor(QPalette::Text, Qt::black);
    gp.setColor(QPalette::Button, pal.color(QPalette::Button));
    // The current row stays marked while another control has the focus.
    gp.setColor(QPalette::Inactive, QPalette::Highlight,
                gp.color(QPalette::Active, QPalette::Highlight));
    gp.setColor(QPalette::Inactive, QPalette::HighlightedText,
                gp.color(QPalette::Active, QPalette::HighlightedText));
    sgMIB->setPalette(gp);
  }
  sgMIB->SetRowCount(7);
  constexpr int widths[] = {127, 99, 93, 63, 63, 63, 63, 63, 63};
  static_assert(std::size(widths) == kGridColumns, "one width per grid column");
  for (int c = 0; c < kGridColumns; ++c) sgMIB->SetColWidth(c, widths[c]);
  sgMIB->setFocusPolicy(Qt::ClickFocus);  // not a tab stop

  cbOnTop =
      Place(new QCheckBox(QStringLiteral("Stay On Top"), client_), "cbOnTop", 274, 78, 83, 16);
  cbOnTop->setFont(SubstitutedPixelFont("Arial", 11));
  cbOnTop->setToolTip(QStringLiteral("Keep display on top op other programs"));
  cbOnTop->setChecked(true);

  btnExit = Button(client_, "btnExit", 431, 15, "Exit", "Exit program");

  GroupBox2 = Place(new TCaptionlessGroupBox(client_), "GroupBox2", 24, 18, 385, 25);
  GroupBox2->setAutoFillBackground(true);
  GroupBox2->setAccessibleName(QStringLiteral("OUT"));  // the row its controls belong to
  Label2 = Place(new TFittedLabel(QStringLiteral("OUT"), GroupBox2), "Label2", 4, 8, 22, 14);
  Label2->setFont(SubstitutedPixelFont("Arial", 11, true));
  Label2->setAccessibleName(QStringLiteral("OUT"));
  Bevel1 = Bevel(GroupBox2, "Bevel1", 31, 7, 202);
  Gauge2 = Gauge(GroupBox2, "Gauge2", QColor(255, 0, 0), 8, 200, Label2, "outbound");
  lbCurrentOut = FigureLabel(GroupBox2, "lbCurrentOut", 233, 8, QColor(255, 255, 0),
                             "Current outbound rate, kbps");
  lbPeakOut =
      FigureLabel(GroupBox2, "lbPeakOut", 275, 8, QColor(0, 255, 0), "Peak outbound rate, kbps");
  lbAvgOut = FigureLabel(GroupBox2, "lbAvgOut", 317, 8, QColor(0, 255, 255),
                         "Average outbound rate, kbps");
  Label13 = KbpsLabel(GroupBox2, "Label13", 360, 9);

  // Lies over the top four pixel rows of GroupBox2.
  GroupBox1 = Place(new TCaptionlessGroupBox(client_), "GroupBox1", 24, -3, 385, 25);
  GroupBox1->setAutoFillBackground(true);
  GroupBox1->setAccessibleName(QStringLiteral("IN"));
  Label1 = Place(new TFittedLabel(QStringLiteral("I N"), GroupBox1), "Label1", 8, 8, 13, 14);
  Label1->setFont(SubstitutedPixelFont("Arial", 11, true));
  Label1->setAccessibleName(QStringLiteral("IN"));  // read as a word, not spelt out
  Bevel2 = Bevel(GroupBox1, "Bevel2", 31, 7, 201);
  Gauge1 = Gauge(GroupBox1, "Gauge1", QColor(128, 255, 0), 11, 1000, Label1, "inbound");
  lbCurrentIn = FigureLabel(GroupBox1, "lbCurrentIn", 233, 7, QColor(255, 255, 0),
                            "Current inbound rate, kbps");
  lbPeakIn =
      FigureLabel(GroupBox1, "lbPeakIn", 275, 7, QColor(0, 255, 0), "Peak inbound rate, kbps");
  lbAvgIn =
      FigureLabel(GroupBox1, "lbAvgIn", 317, 7, QColor(0, 255, 255), "Average inbound rate, kbps");
  Label12 = KbpsLabel(GroupBox1, "Label12", 360, 8);

  btnStart = Button(client_, "btnStart", 24, 47, "Start", "Restart monitoring");
  btnStop = Button(client_, "btnStop", 101, 47, "Freeze", "Stop monitoring and Freeze the display");
  btnStop->setEnabled(false);
  btnReset = Button(client_, "btnReset", 178, 47, "Reset", "Reset all values to zero");
  btnNormalView = Button(client_, "btnNormalView", 431, 77, "Normal View", "Return to small view");

  StaticText1 = Place(new QLabel(QStringLiteral(" Current       Peak     Average"), client_),
                      "StaticText1", 256, 45, 129, 19);
  StaticText1->setFrameStyle(QFrame::Box | QFrame::Plain);
  StaticText1->setLineWidth(1);
  StaticText1->setFont(SubstitutedPixelFont("Arial Narrow", 11));

  // Each figure is captioned by its row, the column headers and its unit.
  const QList<QLabel*> inFigures = {lbCurrentIn, lbPeakIn, lbAvgIn};
  const QList<QLabel*> outFigures = {lbCurrentOut, lbPeakOut, lbAvgOut};
  TieCaption(Label1, inFigures);
  TieCaption(Label2, outFigures);
  TieCaption(StaticText1, inFigures + outFigures);
  TieCaption(Label12, inFigures);
  TieCaption(Label13, outFigures);

  btnSelectNIC = Button(client_, "btnSelectNIC", 24, 77, "Select NIC", "Select NIC to monitor");

  // Tab order; the group boxes and the static text take no focus.
  QWidget* const order[] = {sgMIB,    GroupBox1, GroupBox2, btnNormalView, btnStart,    btnStop,
                            btnReset, cbOnTop,   btnExit,   StaticText1,   btnSelectNIC};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  const auto add = [this](QAction*& a, const char* name, const char* caption) {
    a = PopupMenu1->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
  };
  const auto separator = [this](QAction*& a, const char* name) {
    a = PopupMenu1->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
  };
  add(Start1, "Start1", "Start");
  add(Freeze1, "Freeze1", "Freeze");
  Freeze1->setEnabled(false);
  add(Reset1, "Reset1", "Reset");
  separator(N1, "N1");
  add(StayonTop1, "StayonTop1", "Stay on Top");
  StayonTop1->setCheckable(true);
  StayonTop1->setChecked(true);
  separator(N2, "N2");
  add(NormalView1, "NormalView1", "Normal View");
  NormalView1->setCheckable(true);
  NormalView1->setChecked(true);
  add(AdapterView1, "AdapterView1", "Full View");
  AdapterView1->setCheckable(true);
  add(MinimizetoTray1, "MinimizetoTray1", "Minimize to Tray");
  separator(N3, "N3");
  add(SelectAdapter1, "SelectAdapter1", "Select Adapter");
  separator(N4, "N4");
  add(About1, "About1", "About");
  separator(N5, "N5");
  add(Exit1, "Exit1", "Exit");

  // The tray icon and its own menu; no item is the default, so a double
  // click always reaches ASTrayIcon1DblClick.
  ASTrayIcon1 = new TASTrayIcon(this);
  ASTrayIcon1->setObjectName(QStringLiteral("ASTrayIcon1"));
  ASTrayIcon1->setIcon(ProgramIcon());
  ASTrayIcon1->SetHint(QStringLiteral("VORN - Double Click to Restore - Right Click for Menu"));
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  Restore1 = PopupMenu2->addAction(QStringLiteral("Restore"));
  Restore1->setObjectName(QStringLiteral("Restore1"));
  Restore1->setEnabled(false);
  Exit2 = PopupMenu2->addAction(QStringLiteral("Exit"));
  Exit2->setObjectName(QStringLiteral("Exit2"));
  ASTrayIcon1->SetPopupMenu(PopupMenu2);
  // Only this window's own native window is ever marked, whichever one Qt
  // has made for it at the time.
  ASTrayIcon1->SetHideFormHook([this](bool skip) { WindowSystem().SetSkipTaskbar(this, skip); });

  client_->installEventFilter(this);  // the grid follows the client's width
  // The window drags by its border, the client's bare surface and the arrow.
  drag_->Attach(this);
  drag_->Attach(client_);
  drag_->Attach(Image1);

  // End of loading: the icon enters the tray.
  ASTrayIcon1->Loaded();
}

}  // namespace vorn
