// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/private_bus.h"

#include <QFile>

#include "support/xsession.h"

namespace vorn::test {

namespace {
// Supplies the configuration for a private bus and picks up the address its daemon prints; the
// caller starts the daemon between the two calls. With unix:tmpdir the daemon chooses the socket's
// name itself, so its output is where the address is learned.
const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}  // namespace

bool WritePrivateBusConfig(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(kBusConfig) >= 0;
}

QString ReadBusAddress(QProcess& bus) {
  QByteArray out;
  WaitUntil(
      [&] {
        // Output can arrive in pieces, so it is gathered until a line is complete or the daemon
        // has ended.
        out += bus.readAllStandardOutput();
        return out.contains('\n') || bus.state() != QProcess::Running;
      },
      10000);
  if (bus.state() != QProcess::Running) return QString();
  return QString::fromLatin1(out.split('\n').value(0).trimmed());
}

}  // namespace vorn::test
