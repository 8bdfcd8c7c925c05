// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <utility>

namespace vorn {

// The message as the error box shows it: a full stop is appended when the
// last character sorts after ".".
QString ErrorBoxText(const QString& message);

// The standard error box: caption the application title, an error icon, OK.
// Returns once the user has closed it, or at once while a recorder is active.
void ShowErrorBox(const QString& message);

// While alive, error boxes are not opened; their texts (after the full-stop
// rule) are collected here instead. Recorders nest; the newest gets them.
class ErrorBoxRecorder {
 public:
  ErrorBoxRecorder();
  ~ErrorBoxRecorder();
  ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
  ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;

  QStringList messages;

 private:
  ErrorBoxRecorder* previous_;
};

// From now on every error is one line on standard error, "VORN: " and the
// message with its detail, and no box is opened: for the end of a session,
// when nobody may be there to answer one. Recorders still take the texts.
void ReportErrorsOnStandardError();

// Reports the exception in flight (call from a catch block).
void ReportCurrentException() noexcept;

// Runs a handler and reports whatever it throws, so that no exception leaves
// a slot into the event loop. Returns false when the handler failed.
template <typename F>
bool RunReported(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
    return true;
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}

}  // namespace vorn
