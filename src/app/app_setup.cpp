#include "app/app_setup.h"

#include <QApplication>
#include <QFont>

#include "app/program_icon.h"

namespace vorn {

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("VORN"));
  QApplication::setApplicationVersion(QStringLiteral("1.3.0.12"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial Narrow"),
                            QStringLiteral("Liberation Sans Narrow"));
  app.setWindowIcon(ProgramIcon());
}

}  // namespace vorn
