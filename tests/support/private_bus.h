// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private D-Bus session bus for one test session: its configuration and
// the address the daemon prints once it listens.

#include <QProcess>
#include <QString>

namespace vorn::test {

// Writes a session-bus configuration (any name may be owned, everything
// may be watched) to path; false if it cannot be written.
bool WritePrivateBusConfig(const QString& path);

// The address a dbus-daemon started with --print-address=1 prints on its
// first line, waiting up to 10 s; empty if none came or the daemon ended.
QString ReadBusAddress(QProcess& bus);

}  // namespace vorn::test
