// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "common/vorn_error.h"

namespace vorn {

namespace {
// Decides where an error text ends up. ReportCurrentException turns the exception in flight into a
// message for Report, which picks the box or standard error; ShowErrorBox in turn hands the text
// to the active recorder, if there is one, instead of opening a box.
ErrorBoxRecorder* g_recorder = nullptr;
bool g_toStandardError = false;

void Report(const QString& message, const std::string& detail) {
  if (!g_toStandardError || g_recorder) {
    ShowErrorBox(message);
    return;
  }
  QString line = QStringLiteral("VORN: ") + message;
  if (!detail.empty()) line += QStringLiteral(": ") + QString::fromStdString(detail);
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
}
}  // namespace

void ReportErrorsOnStandardError() {
  g_toStandardError = true;
}

// Remembers the recorder active until now for the destructor to put back, so recorders must end in
// the reverse order of their creation.
ErrorBoxRecorder::ErrorBoxRecorder() : previous_(g_recorder) {
  g_recorder = this;
}
ErrorBoxRecorder::~ErrorBoxRecorder() {
  g_recorder = previous_;
}

QString ErrorBoxText(const QString& message) {
  // Compares character codes: "Failed" and "Failed?" gain a stop, while "Failed.", "Failed!" and
  // "Failed)" stay as they are.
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
      // Needs an exception in flight, or the program terminates. EVornError is caught ahead of its
      // base class, which would lose the detail.
      throw;
    } catch (const EVornError& e) {
      Report(QString::fromUtf8(e.what()), e.Detail());
    } catch (const std::exception& e) {
      Report(QString::fromUtf8(e.what()), {});
    } catch (...) {
      Report(QStringLiteral("Unknown error"), {});
    }
  } catch (...) {
    // The box itself failed (out of memory): say so where it can still be seen.
    std::fputs("VORN: an error could not be reported\n", stderr);
  }
}

}  // namespace vorn
