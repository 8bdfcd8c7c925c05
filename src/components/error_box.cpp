// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace vorn {

namespace {
ErrorBoxRecorder* g_recorder = nullptr;
}

ErrorBoxRecorder::ErrorBoxRecorder() : previous_(g_recorder) {
  g_recorder = this;
}
ErrorBoxRecorder::~ErrorBoxRecorder() {
  g_recorder = previous_;
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void ShowErrorBox(const QString& message) {
  const QString text = ErrorBoxText(message);
  if (g_recorder) {
    g_recorder->messages.append(text);
    return;
  }
  QString caption = QCoreApplication::applicationName();
  if (caption.isEmpty()) caption = QStringLiteral("VORN");
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
  box.exec();
}

void ReportCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
      ShowErrorBox(QStringLiteral("Unknown error"));
    }
  } catch (...) {
    // The box itself failed (out of memory): say so where it can still be seen.
    std::fputs("VORN: an error could not be reported\n", stderr);
  }
}

}  // namespace vorn
