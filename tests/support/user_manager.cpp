// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/user_manager.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vorn::test {

namespace {

// Runs a private systemd --user for tests, with cgroups and a mount namespace of its own. The
// constructor checks what the machine allows, clears what dead runs left and makes the cgroups; a
// failed check is kept in cannot_, and Start then just reports it. Start forks a child that joins
// the cgroups, covers /run/systemd and becomes the manager, while the parent polls systemctl until
// it is up. Stop ends the manager and its leftovers but keeps the cgroups, so Start can follow
// again; the destructor removes them. The pid in folder and cgroup names ties them to the test
// process that made them.
const QString kCgroupPrefix = QStringLiteral("vorn-usermgr-");

// The hierarchies a user manager needs a cgroup of its own in: the one
// cgroup2 tree, or (hybrid and legacy layouts) the named systemd hierarchy
// and the unified one beside it where it is mounted.
QStringList CgroupRoots() {
  // This file is in the root of a cgroup2 mount, so finding it here means there is just the one
  // tree.
  if (QFileInfo::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers")))
    return {QStringLiteral("/sys/fs/cgroup")};
  QStringList roots;
  for (const char* h : {"unified", "systemd"}) {
    const QString root = QStringLiteral("/sys/fs/cgroup/") + QLatin1String(h);
    if (QFileInfo::exists(root + QStringLiteral("/cgroup.procs"))) roots << root;
  }
  // The unified tree alone is not enough in these layouts: without the systemd one the list comes
  // back empty, which the constructor reports as no hierarchy.
  if (!roots.contains(QStringLiteral("/sys/fs/cgroup/systemd"))) roots.clear();
  return roots;
}

// The pids in dir and every cgroup below it.
std::vector<pid_t> CgroupPids(const QString& dir) {
  std::vector<pid_t> pids;
  QStringList files{dir + QStringLiteral("/cgroup.procs")};
  QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next() + QStringLiteral("/cgroup.procs");
  for (const QString& f : files) {
    QFile procs(f);
    // A cgroup may vanish between the listing and the open; it then has no pids to add.
    if (!procs.open(QIODevice::ReadOnly)) continue;
    // The text "12\n34\n" splits into "12", "34" and an empty piece, which reads as 0 and is
    // dropped. A 0 must not get through, since kill(0, SIGKILL) hits the caller's own process
    // group.
    for (const QByteArray& line : procs.readAll().split('\n'))
      if (const long pid = line.trimmed().toLong(); pid > 0)
        pids.push_back(static_cast<pid_t>(pid));
  }
  return pids;
}

// Ends what is left in the cgroup dir (only processes of the manager this
// cgroup was made for are in it) and removes it, the deepest first.
void RemoveCgroup(const QString& dir) {
  QDeadlineTimer deadline(10000);
  for (;;) {
    // Read anew each round, because a process can fork between the listing and its kill.
    const std::vector<pid_t> pids = CgroupPids(dir);
    if (pids.empty() || deadline.hasExpired()) break;
    for (pid_t p : pids) kill(p, SIGKILL);
    QThread::msleep(20);
  }
  QStringList dirs;
  QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) dirs << it.next();
  // A cgroup's path is longer than that of its parent, so sorting by length puts children first,
  // which rmdir needs.
  std::sort(dirs.begin(), dirs.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  dirs << dir;
  // A plain rmdir is the way to remove a cgroup: the kernel's files in it don't count as content
  // and can't be deleted one by one. It fails while processes or child cgroups remain.
  for (const QString& d : dirs) rmdir(QFile::encodeName(d).constData());
}

// Cgroups and folders of earlier runs whose test process is gone (killed by
// a timeout): their manager, if it still runs, has lost its test.
void RemoveStale(const QStringList& roots) {
  // The folder name goes on after the pid with random letters, as in vorn-usermgr-412-aB3xYz,
  // while the cgroup name ends at the pid. Hence two patterns.
  static const QRegularExpression folder(QStringLiteral("^vorn-usermgr-(\\d+)-"));
  const QDir temp(QDir::tempPath());
  for (const QString& entry : temp.entryList({kCgroupPrefix + QStringLiteral("*")}, QDir::Dirs)) {
    const auto m = folder.match(entry);
    if (m.hasMatch() && !QFileInfo::exists(QStringLiteral("/proc/") + m.captured(1)))
      QDir(temp.filePath(entry)).removeRecursively();
  }
  static const QRegularExpression name(QStringLiteral("^vorn-usermgr-(\\d+)$"));
  for (const QString& root : roots) {
    for (const QString& entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const auto m = name.match(entry);
      if (!m.hasMatch()) continue;
      // If another process has taken the pid since, the cgroup counts as in use and stays for a
      // later run to clear.
      if (QFileInfo::exists(QStringLiteral("/proc/") + m.captured(1))) continue;
      RemoveCgroup(root + QLatin1Char('/') + entry);
    }
  }
}

QString FirstExecutable(const QStringList& paths) {
  for (const QString& p : paths)
    if (QFileInfo(p).isExecutable()) return p;
  return {};
}

// What the child writes to the parent when a step before exec fails.
struct ChildFailure {
  int step;
  int error;
};

// Indexed by the number given to fail() in the child, so the order here and the numbers there must
// change together, as must the limit in Start up to which a failure is kept in cannot_.
const char* const kSteps[] = {"joining a cgroup",           "making a mount namespace",
                              "making mounts private",      "mounting a tmpfs on /run/systemd",
                              "making /run/systemd/system", "opening the log",
                              "starting systemd --user"};

}  // namespace

// Calls cond until it returns true and not again after that, which callers that reap a child in it
// rely on. It is tried once more after the deadline, for a change during the last sleep.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    if (cond()) return true;
    if (deadline.hasExpired()) return cond();
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(50);
  }
}

UserManager::UserManager()
    : root_(QDir::tempPath() + QStringLiteral("/vorn-usermgr-%1-XXXXXX").arg(getpid())) {
  if (geteuid() != 0) {
    cannot_ = QStringLiteral("needs root for a cgroup and a mount namespace of its own");
    return;
  }
  systemd_ = FirstExecutable(
      {QStringLiteral("/lib/systemd/systemd"), QStringLiteral("/usr/lib/systemd/systemd")});
  systemctl_ = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
  if (systemd_.isEmpty() || systemctl_.isEmpty()) {
    cannot_ = QStringLiteral("needs systemd and systemctl");
    return;
  }
  if (!root_.isValid()) {
    cannot_ = QStringLiteral("cannot make a temporary folder");
    return;
  }
  const QStringList roots = CgroupRoots();
  if (roots.isEmpty()) {
    cannot_ = QStringLiteral("no cgroup hierarchy for systemd below /sys/fs/cgroup");
    return;
  }
  RemoveStale(roots);
  const QString name = kCgroupPrefix + QString::number(getpid());
  for (const QString& r : roots) {
    const QString dir = r + QLatin1Char('/') + name;
    // An existing cgroup is taken over: its name holds only the pid, and RemoveStale passes it by
    // because this process is alive.
    if (mkdir(QFile::encodeName(dir).constData(), 0755) != 0 && errno != EEXIST) {
      cannot_ = QStringLiteral("cannot make a cgroup in %1: %2").arg(r, strerror(errno));
      // With two roots the second may fail after the first was made, so that one is undone here.
      for (const QString& made : cgroups_) RemoveCgroup(made);
      cgroups_.clear();
      return;
    }
    cgroups_ << dir;
  }
  for (const QString& d : {Home(), ConfigHome(), StateHome()}) QDir().mkpath(d);
  QDir().mkpath(RuntimeDir());
  // mkpath leaves the mode to the umask, but a runtime folder has to be closed to everyone except
  // its owner.
  chmod(QFile::encodeName(RuntimeDir()).constData(), 0700);
}

UserManager::~UserManager() {
  // Must come first, as a cgroup with live processes in it can't be removed.
  Stop();
  for (const QString& d : cgroups_) RemoveCgroup(d);
}

// Empty until the socket exists, unlike the address in Environment(), which is given in advance.
QString UserManager::BusAddress() const {
  const QString socket = RuntimeDir() + QStringLiteral("/bus");
  struct stat st;
  if (stat(QFile::encodeName(socket).constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return QStringLiteral("unix:path=") + socket;
}

QProcessEnvironment UserManager::Environment() const {
  // Starts empty rather than from the test's environment, so the display or bus of the caller's
  // own session doesn't reach the manager.
  QProcessEnvironment env;
  env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", "/usr/bin:/bin"));
  env.insert(QStringLiteral("HOME"), Home());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigHome());
  env.insert(QStringLiteral("XDG_STATE_HOME"), StateHome());
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  // Where dbus.socket will listen; the same address the manager gives its
  // services.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + RuntimeDir() + QStringLiteral("/bus"));
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (qEnvironmentVariableIsSet(keep))
      env.insert(QLatin1String(keep), qEnvironmentVariable(keep));
  return env;
}

bool UserManager::Start(QString* why) {
  if (!cannot_.isEmpty()) {
    *why = cannot_;
    return false;
  }
  // A second call while the manager runs is a success and starts nothing.
  if (pid_ > 0) return true;

  // Everything the child needs, made before the fork: after it only
  // system calls.
  std::vector<QByteArray> procs;
  for (const QString& d : cgroups_)
    procs.push_back(QFile::encodeName(d + QStringLiteral("/cgroup.procs")));
  const QByteArray runSystemd =
      QFileInfo::exists(QStringLiteral("/run/systemd")) ? "/run/systemd" : "/run";
  const QByteArray log = QFile::encodeName(LogPath());
  const QByteArray program = QFile::encodeName(systemd_);
  std::vector<QByteArray> envText;
  const QProcessEnvironment env = Environment();
  for (const QString& k : env.keys()) envText.push_back((k + '=' + env.value(k)).toLocal8Bit());
  std::vector<char*> envp;
  // These pointers lead into envText, which must not change or go away before the exec.
  for (QByteArray& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  char arg0[] = "systemd";
  char arg1[] = "--user";
  char* argv[] = {arg0, arg1, nullptr};

  int report[2];
  // Close-on-exec is what signals success: a good exec closes the child's write end and the parent
  // reads end of file, while a failed step writes a ChildFailure first.
  if (pipe2(report, O_CLOEXEC) != 0) {
    *why = QStringLiteral("pipe: %1").arg(strerror(errno));
    return false;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    *why = QStringLiteral("fork: %1").arg(strerror(errno));
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    auto fail = [&](int step) {
      const ChildFailure f{step, errno};
      (void)!write(report[1], &f, sizeof f);
      // Not exit(), which would run the exit handlers and flush the buffers copied from the
      // parent.
      _exit(127);
    };
    // The manager ends with its test, even a killed one.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(1);
    for (const QByteArray& p : procs) {
      const int fd = open(p.constData(), O_WRONLY | O_CLOEXEC);
      // Writing 0 moves the writing process itself. It is done before the exec, so whatever the
      // manager starts is born in the cgroup.
      if (fd < 0 || write(fd, "0", 1) != 1) fail(0);
      close(fd);
    }
    if (unshare(CLONE_NEWNS) != 0) fail(1);
    // Where / is a shared mount, the tmpfs below would otherwise spread to the host and hide its
    // real /run/systemd.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail(2);
    if (mount("tmpfs", runSystemd.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
      fail(3);
    // Without /run/systemd the tmpfs is on /run (only in this namespace).
    if (mkdir("/run/systemd", 0755) != 0 && errno != EEXIST) fail(4);
    // This folder is what sd_booted() looks for to tell whether systemd runs the machine. The
    // tmpfs is new, so here an existing folder counts as a failure.
    if (mkdir("/run/systemd/system", 0755) != 0) fail(4);
    const int out = open(log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) fail(5);
    // The copies made by dup2 don't have close-on-exec, so they outlive the exec while out itself
    // is closed.
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execve(program.constData(), argv, envp.data());
    fail(6);
  }
  // The read below would never see end of file while the parent held a write end too.
  close(report[1]);
  ChildFailure f{};
  ssize_t n;
  do n = read(report[0], &f, sizeof f);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof f)) {
    // The child has already given up, so this only reaps it.
    waitpid(child, nullptr, 0);
    *why = QStringLiteral("%1: %2").arg(QLatin1String(kSteps[f.step]), strerror(f.error));
    // Not allowed here (a container without the right to mount or to move
    // into a cgroup): as good as no cgroup to write.
    if (f.step <= 3) cannot_ = *why;
    return false;
  }
  pid_ = child;

  QString state;
  const bool up = WaitFor(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          // This ends the wait but is no success; the pid_ of -1 tells the two apart below.
          return true;
        }
        state = Property(QString(), QStringLiteral("SystemState"));
        // Until the manager answers, Property gives an empty string and the wait goes on. Degraded
        // means it is up but some unit failed, which is good enough here.
        return state == QLatin1String("running") || state == QLatin1String("degraded");
      },
      60000);
  if (pid_ < 0 || !up) {
    *why = pid_ < 0
               ? QStringLiteral("systemd --user ended while starting:\n") + LogTail()
               : QStringLiteral("systemd --user still \"%1\" after 60 s:\n").arg(state) + LogTail();
    // If the manager has already ended, this just kills what it left in the cgroups.
    Stop();
    return false;
  }
  return true;
}

void UserManager::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // SIGTERM gives the manager 30 s to stop its units in order. Only then comes SIGKILL, which
    // can't be caught, so the blocking waitpid after it returns.
    const bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30000);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    // Keeps a later Stop, such as the destructor's, from signalling a pid that may belong to
    // another process by then.
    pid_ = -1;
  }
  // What the manager left (it ends its units, but a unit's process may
  // outlive a stop that timed out).
  for (const QString& d : cgroups_) {
    for (pid_t p : CgroupPids(d)) kill(p, SIGKILL);
  }
}

UserManager::Result UserManager::Systemctl(const QStringList& args, int timeoutMs) const {
  Result r;
  QProcess p;
  p.setProcessEnvironment(Environment());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(systemctl_, QStringList{QStringLiteral("--user"), QStringLiteral("--no-pager")} + args);
  if (!p.waitForStarted(10000)) return r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    // Whatever was said before the timeout is still handed back, to help explain it.
    r.out = QString::fromUtf8(p.readAll());
    return r;
  }
  r.out = QString::fromUtf8(p.readAll());
  // A crashed systemctl has no exit code of its own, so it is given -1.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

// Without a unit, systemctl show answers for the manager itself. An empty result can mean a failed
// call or an empty property.
QString UserManager::Property(const QString& unit, const QString& property) const {
  QStringList args{QStringLiteral("show"), QStringLiteral("-p"), property,
                   QStringLiteral("--value")};
  if (!unit.isEmpty()) args << unit;
  const Result r = Systemctl(args, 20000);
  return r.code == 0 ? r.out.trimmed() : QString();
}

QString UserManager::LogTail(int lines) const {
  QFile f(LogPath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList all = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // With fewer lines than asked for, the start is held at 0: 3 lines and a limit of 20 would give
  // -17.
  return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
}

// Learns the installed paths from what cmake prints. The output goes to said even on failure, when
// the list is empty.
QStringList UserManager::Install(const QString& cmake, const QString& buildDir,
                                 const QString& component, const QString& prefix,
                                 QString* said) const {
  QProcess install;
  install.setProcessEnvironment(Environment());
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(cmake, {QStringLiteral("--install"), buildDir, QStringLiteral("--component"),
                        component, QStringLiteral("--prefix"), prefix});
  // Also false if cmake could not be started at all.
  const bool ended = install.waitForFinished(120000);
  *said = QString::fromUtf8(install.readAll());
  if (!ended || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) return {};
  // Files that were already in place are matched too, so a repeated install returns the same list.
  // "-- Installing: /p/bin/x" gives "/p/bin/x".
  static const QRegularExpression line(QStringLiteral("^-- (?:Installing|Up-to-date): (.+)$"),
                                       QRegularExpression::MultilineOption);
  QStringList paths;
  for (auto it = line.globalMatch(*said); it.hasNext();) paths << it.next().captured(1);
  return paths;
}

}  // namespace vorn::test
