#include "app/app_setup.h"

#include <QApplication>
#include <QFont>

#include "about/taboutbox.h"
#include "app/program_icon.h"
#include "monitor/tipform.h"

namespace vorn {

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("VORN"));
  QApplication::setApplicationVersion(QStringLiteral(VORN_VERSION));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial Narrow"),
                            QStringLiteral("Liberation Sans Narrow"));
  app.setWindowIcon(ProgramIcon());
}

TIPForm* CreateProgramWindows(QApplication& app) {
  auto* form = new TIPForm;  // sets IPForm and runs its creation steps
  AboutBox = new TAboutBox;
  AboutBox->SetMainWindow(form);
  // The main window hides in the tray, and the About box may be the last
  // window closed while it is there.
  app.setQuitOnLastWindowClosed(false);
  return form;
}

void DestroyProgramWindows() {
  delete AboutBox;
  AboutBox = nullptr;
  delete IPForm;  // still alive when the loop ended before its deferred deletion
}

}  // namespace vorn
