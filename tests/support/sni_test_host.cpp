// SPDX-License-Identifier: GPL-3.0-or-later
// A small StatusNotifier host for end-to-end tests: it owns the watcher's
// name (org.kde.StatusNotifierWatcher) and a host name on the session bus
// of DBUS_SESSION_BUS_ADDRESS, takes the registrations of items, and is
// driven by lines on its stdin. Every answer is one line on stdout that
// starts with "@" (other output, such as Qt's warnings, may come between).
//
//   prop NAME          @prop NAME VALUE  (ToolTip: @prop ToolTip TITLE|TEXT)
//   layout             @menu ID ENABLED LABEL ... one line per item, then @end
//   click LABEL        Event(id, "clicked", ...) on the item labelled so; @clicked ID
//   activate GAP N     N calls of Activate(0, 0), GAP ms apart; @activated N
//   unhost             says its host went away (the watcher stays); @unhosted
//   drop-name          gives up its host name, the watcher staying, still
//                      saying a host is registered and sending nothing (as
//                      kded5's watcher does while plasmashell is gone); @dropped
//   take-name          takes its host name again, silently too; @taken
//   quit               leaves the bus and ends
//   freeze             @frozen, then stops itself (SIGSTOP) until SIGCONT
//
// At start it prints "@ready" once both names are its own, and "@item
// SERVICE" for every item that registers.

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

void Say(const QString& line) {
  std::printf("@%s\n", qPrintable(line));
  std::fflush(stdout);
}

class Watcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  QStringList items() const { return items_; }
  bool hostRegistered() const { return hosted_; }
  int protocolVersion() const { return 0; }
  void setHosted(bool hosted) { hosted_ = hosted; }
  // The bus name and the object path of the last item registered.
  QString itemService;
  QString itemPath = QStringLiteral("/StatusNotifierItem");

 public slots:
  void RegisterStatusNotifierItem(const QString& serviceOrPath) {
    // An item names either its bus name or, sent from its own name, a path.
    QString service = serviceOrPath, path = QStringLiteral("/StatusNotifierItem");
    if (serviceOrPath.startsWith(QLatin1Char('/'))) {
      service = message().service();
      path = serviceOrPath;
    }
    itemService = service;
    itemPath = path;
    if (!items_.contains(service)) items_ << service;
    emit StatusNotifierItemRegistered(service);
    Say("item " + service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  QStringList items_;
  bool hosted_ = true;
};

struct MenuItem {
  int id = 0;
  QString label;
  bool enabled = true;
  bool visible = true;
  QString type;
};

// One node of a dbusmenu layout, (ia{sv}av), with its children.
void ReadLayout(const QDBusArgument& arg, QList<MenuItem>* out) {
  MenuItem item;
  QVariantMap props;
  arg.beginStructure();
  arg >> item.id >> props;
  item.label = props.value(QStringLiteral("label")).toString();
  item.enabled = props.value(QStringLiteral("enabled"), true).toBool();
  item.visible = props.value(QStringLiteral("visible"), true).toBool();
  item.type = props.value(QStringLiteral("type")).toString();
  if (item.id != 0) out->append(item);
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    ReadLayout(child.variant().value<QDBusArgument>(), out);
  }
  arg.endArray();
  arg.endStructure();
}

class Host : public QObject {
  Q_OBJECT

 public:
  Host() : bus_(QDBusConnection::sessionBus()), stdin_(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&stdin_, &QSocketNotifier::activated, this, &Host::ReadCommand);
  }

  bool Start() {
    if (!bus_.isConnected()) return false;
    // The host is there before the watcher's name is taken: whoever sees
    // the name finds a host registered.
    if (!bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                 QDBusConnection::ExportAllProperties))
      return false;
    if (!bus_.registerService(HostName()) || !bus_.registerService(QString::fromLatin1(kWatcher)))
      return false;
    emit watcher_.StatusNotifierHostRegistered();
    Say(QStringLiteral("ready"));
    return true;
  }

 private:
  static QString HostName() {
    return QStringLiteral("org.kde.StatusNotifierHost-%1").arg(getpid());
  }

  QDBusMessage Call(const QString& path, const char* interface, const QString& method,
                    const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(watcher_.itemService, path,
                                                    QString::fromLatin1(interface), method);
    m.setArguments(args);
    return bus_.call(m, QDBus::Block, 5000);
  }

  QString MenuPath() {
    QDBusMessage reply =
        Call(watcher_.itemPath, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
             {QString::fromLatin1(kItemInterface), QStringLiteral("Menu")});
    if (reply.type() != QDBusMessage::ReplyMessage) return QStringLiteral("/MenuBar");
    return reply.arguments()
        .value(0)
        .value<QDBusVariant>()
        .variant()
        .value<QDBusObjectPath>()
        .path();
  }

  QList<MenuItem> Layout() {
    QList<MenuItem> items;
    const QDBusMessage reply =
        Call(MenuPath(), kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return items;
    ReadLayout(reply.arguments().at(1).value<QDBusArgument>(), &items);
    return items;
  }

  void Prop(const QString& name) {
    const QDBusMessage reply =
        Call(watcher_.itemPath, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
             {QString::fromLatin1(kItemInterface), name});
    if (reply.type() != QDBusMessage::ReplyMessage) {
      Say("prop " + name + " ERROR " + reply.errorName());
      return;
    }
    const QVariant v = reply.arguments().value(0).value<QDBusVariant>().variant();
    if (name == QLatin1String("ToolTip")) {
      // (sa(iiay)ss): icon name, icon pixmaps, title, text.
      const QDBusArgument arg = v.value<QDBusArgument>();
      QString iconName, title, text;
      arg.beginStructure();
      arg >> iconName;
      arg.beginArray();
      while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
      }
      arg.endArray();
      arg >> title >> text;
      arg.endStructure();
      Say("prop ToolTip " + title + "|" + text);
      return;
    }
    if (v.canConvert<QDBusObjectPath>() && v.userType() == qMetaTypeId<QDBusObjectPath>()) {
      Say("prop " + name + " " + v.value<QDBusObjectPath>().path());
      return;
    }
    Say("prop " + name + " " + v.toString());
  }

  void Click(const QString& label) {
    for (const MenuItem& item : Layout()) {
      if (QString(item.label).remove(QLatin1Char('&')) != label) continue;
      QDBusMessage m = QDBusMessage::createMethodCall(watcher_.itemService, MenuPath(),
                                                      QString::fromLatin1(kMenuInterface),
                                                      QStringLiteral("Event"));
      m.setArguments({item.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
                      static_cast<uint>(QDateTime::currentSecsSinceEpoch())});
      bus_.call(m, QDBus::NoBlock);
      Say(QStringLiteral("clicked %1").arg(item.id));
      return;
    }
    Say("clicked none " + label);
  }

  void Activate(int gapMs, int count) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) usleep(static_cast<useconds_t>(gapMs) * 1000);
      QDBusMessage m = QDBusMessage::createMethodCall(watcher_.itemService, watcher_.itemPath,
                                                      QString::fromLatin1(kItemInterface),
                                                      QStringLiteral("Activate"));
      m.setArguments({0, 0});
      bus_.send(m);
      bus_.interface()->call(QStringLiteral("GetId"));  // flushed before the next one
    }
    Say(QStringLiteral("activated %1").arg(count));
  }

  void ReadCommand() {
    char buf[1024];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending_ += QByteArray(buf, static_cast<int>(n));
    qsizetype nl;
    while ((nl = pending_.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending_.left(nl)).trimmed();
      pending_.remove(0, nl + 1);
      Run(line);
    }
  }

  void Run(const QString& line) {
    const QString cmd = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    if (cmd == QLatin1String("prop")) {
      Prop(rest);
    } else if (cmd == QLatin1String("layout")) {
      for (const MenuItem& item : Layout())
        if (item.type != QLatin1String("separator"))
          Say(QStringLiteral("menu %1 %2 %3")
                  .arg(item.id)
                  .arg(item.enabled ? 1 : 0)
                  .arg(QString(item.label).remove(QLatin1Char('&'))));
      Say(QStringLiteral("end"));
    } else if (cmd == QLatin1String("click")) {
      Click(rest);
    } else if (cmd == QLatin1String("activate")) {
      Activate(rest.section(QLatin1Char(' '), 0, 0).toInt(),
               std::max(1, rest.section(QLatin1Char(' '), 1, 1).toInt()));
    } else if (cmd == QLatin1String("unhost")) {
      watcher_.setHosted(false);
      emit watcher_.StatusNotifierHostUnregistered();
      Say(QStringLiteral("unhosted"));
    } else if (cmd == QLatin1String("drop-name")) {
      bus_.unregisterService(HostName());
      Say(QStringLiteral("dropped"));
    } else if (cmd == QLatin1String("take-name")) {
      Say(bus_.registerService(HostName()) ? QStringLiteral("taken") : QStringLiteral("refused"));
    } else if (cmd == QLatin1String("quit")) {
      QCoreApplication::quit();
    } else if (cmd == QLatin1String("freeze")) {
      Say(QStringLiteral("frozen"));
      raise(SIGSTOP);
      Say(QStringLiteral("thawed"));
    } else if (!cmd.isEmpty()) {
      Say("unknown " + cmd);
    }
  }

  QDBusConnection bus_;
  Watcher watcher_;
  QSocketNotifier stdin_;
  QByteArray pending_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Host host;
  if (!host.Start()) {
    std::fprintf(stderr, "cannot take the watcher's name on the session bus\n");
    return 1;
  }
  return app.exec();
}

#include "sni_test_host.moc"
