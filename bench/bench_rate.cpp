// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-bench-rate: the figures of the running main window against the
// kernel's own per-second rate, under steady UDP traffic.
//
//   vorn-bench-rate [SECONDS] [INTERFACES...]       (as root; default 30 s, 3 and 1000)
//
// Per size: namespaces A and B (named with this process's id, removed at the
// end) joined by a veth pair, A with lo, vt0 and ifb links up to the size.
// A thread in B sends one 1208-byte datagram (1250 bytes on the wire) every
// millisecond to A: 10000 kbps inbound on vt0. The main window runs in A
// with its own timer (offscreen platform), vt0 as the chosen adapter, the
// full view shown; after every tick its "kbps in" cell is taken together
// with the time the tick came. A child process in A reads vt0's rx_bytes
// from sysfs on its own grid of whole seconds. Prints the median and mean of
// the per-reading figures, the median per-second rate from sysfs, their
// difference, and how far apart the readings were.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/app_setup.h"
#include "components/error_box.h"
#include "interfaces/linux/netlink_tables.h"
#include "interfaces/table_source.h"
#include "monitor/accounting.h"
#include "monitor/tipform.h"
#include "settings/settings_path.h"
#include "support/netns.h"

using namespace vorn;

namespace {

const std::string kPid = std::to_string(getpid());
constexpr std::size_t kPayload = 1208;  // + 42 bytes of headers = 1250 on the wire

std::string Ns(int n, char side) {
  return "vorn-rate-" + kPid + "-" + std::to_string(n) + side;
}

bool MakePair(int n) {
  const std::string a = Ns(n, 'a'), b = Ns(n, 'b');
  if (!test::MakeIfbNamespace(a, n - 2)) return false;
  if (test::RunQuiet("ip netns add " + b) != 0) return false;
  const std::string ia = "ip -n " + a + " ", ib = "ip -n " + b + " ";
  const std::string steps[] = {
      ia +
          "link add vt0 address 02:00:00:00:09:01 type veth peer name vt1 address "
          "02:00:00:00:09:03 netns " +
          b,
      ia + "addr add 10.9.0.1/24 dev vt0",
      ib + "addr add 10.9.0.3/24 dev vt1",
      ia + "link set vt0 up",
      ib + "link set vt1 up",
      ib + "neigh replace 10.9.0.1 lladdr 02:00:00:00:09:01 dev vt1 nud permanent"};
  for (const auto& s : steps)
    if (test::RunQuiet(s) != 0) return false;
  for (int i = 0; i < 100; ++i) {
    if (test::RunQuiet(ia + "-o link show vt0 | grep -q 'state UP'") == 0) return true;
    usleep(50 * 1000);
  }
  return false;
}

void RemovePair(int n) {
  test::DeleteNamespace(Ns(n, 'a'));
  test::DeleteNamespace(Ns(n, 'b'));
}

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void SleepUntil(int64_t ns) {
  const timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// A child in A with sysfs mounted for A, reading rx_bytes of vt0 at whole
// seconds from now for `seconds` seconds into `file`, as "ns bytes" lines.
pid_t StartSysfsSampler(int n, int seconds, const std::string& file) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!test::EnterNamespace(Ns(n, 'a')) || unshare(CLONE_NEWNS) != 0 ||
      mount("", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0 ||
      umount2("/sys", MNT_DETACH) != 0 || mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
    _exit(1);
  std::FILE* out = std::fopen(file.c_str(), "w");
  const int64_t start = NowNs();
  for (int s = 0; s <= seconds; ++s) {
    SleepUntil(start + int64_t{s} * 1000000000);
    const int64_t at = NowNs();
    std::ifstream f("/sys/class/net/vt0/statistics/rx_bytes");
    unsigned long long bytes = 0;
    f >> bytes;
    std::fprintf(out, "%lld %llu\n", static_cast<long long>(at), bytes);
  }
  std::fclose(out);
  _exit(0);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

bool RunSize(QApplication& app, int n, int seconds) {
  RemovePair(n);
  if (!MakePair(n)) {
    std::fprintf(stderr, "could not build the namespaces for %d interfaces\n", n);
    RemovePair(n);
    return false;
  }
  const test::HomeNamespace home;
  // The sender's socket belongs to B, the window's tables to A.
  test::EnterNamespace(Ns(n, 'b'));
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  test::EnterNamespace(Ns(n, 'a'));
  // A reader of its own: a socket stays in the namespace it was opened in.
  NetlinkTableSource tables;
  SetTableSource(&tables);

  std::atomic<bool> sending{true};
  std::thread sender([&] {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(40999);
    inet_pton(AF_INET, "10.9.0.1", &to.sin_addr);
    const std::string data(kPayload, 'v');
    int64_t next = NowNs();
    while (sending) {
      sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      next += 1000000;
      SleepUntil(next);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // traffic settles

  QTemporaryDir dir;
  SetSettingsPathOverride(dir.path().toStdString() + "/vorn.ini");
  ErrorBoxRecorder errors;
  const std::string sysfsFile = dir.path().toStdString() + "/sysfs.txt";
  const pid_t sampler = StartSysfsSampler(n, seconds, sysfsFile);

  std::vector<double> kbps, gaps;
  {
    // The window may end itself (its close deletes it): watched, not owned.
    QPointer<TIPForm> form = new TIPForm;
    int row = 0;
    for (int r = 1; r < form->RowCount(); ++r)
      if (form->Cell(colAdapter, r) == "vt0") row = r;
    if (row == 0) std::fprintf(stderr, "%d interfaces: vt0 not in the table\n", n);
    SelectedNIC = row;
    form->AdapterView1Click();
    form->show();
    int64_t last = 0;
    // Runs after the window's own handler: the cell holds this tick's figure.
    QObject::connect(form->Timer1, &QTimer::timeout, form, [&] {
      const int64_t now = NowNs();
      if (row == 0) return;
      kbps.push_back(std::stod(form->Cell(colKbpsIn, row)));
      if (last) gaps.push_back((now - last) / 1e6);
      last = now;
    });
    // exit, not quit: quit would close the window first.
    QTimer::singleShot(seconds * 1000 + 500, &app, [&app] { app.exit(0); });
    if (row > 0) app.exec();
    if (!form) std::fprintf(stderr, "the window went away during the run\n");
    delete form.data();
  }
  sending = false;
  sender.join();
  close(fd);
  waitpid(sampler, nullptr, 0);
  SetSettingsPathOverride(std::nullopt);
  SetTableSource(nullptr);
  home.Return();
  RemovePair(n);

  std::vector<double> kernel;
  {
    std::ifstream f(sysfsFile);
    long long at = 0, prevAt = 0;
    unsigned long long bytes = 0, prevBytes = 0;
    bool first = true;
    while (f >> at >> bytes) {
      if (!first) kernel.push_back((bytes - prevBytes) * 8.0 / 1000.0 * 1e9 / (at - prevAt));
      first = false;
      prevAt = at;
      prevBytes = bytes;
    }
  }
  if (kbps.size() > 2) kbps.erase(kbps.begin(), kbps.begin() + 2);  // the start's
  if (gaps.empty() || kernel.empty() || !errors.messages.isEmpty()) {
    std::fprintf(stderr, "%d interfaces: %zu readings, %zu seconds from sysfs, %lld errors%s\n", n,
                 kbps.size(), kernel.size(), static_cast<long long>(errors.messages.size()),
                 errors.messages.isEmpty() ? "" : qPrintable(": " + errors.messages.first()));
    return false;
  }
  const double mean = std::accumulate(kbps.begin(), kbps.end(), 0.0) / kbps.size();
  const double k = Median(kernel);
  std::printf(
      "%4d interfaces: %zu readings, kbps in median %.1f, mean %.2f; sysfs per second median "
      "%.2f (%zu s); median %+.3f %%, mean %+.3f %%; readings apart: median %.3f ms, max %.3f ms\n",
      n, kbps.size(), Median(kbps), mean, k, kernel.size(), (Median(kbps) / k - 1) * 100,
      (mean / k - 1) * 100, Median(gaps), *std::max_element(gaps.begin(), gaps.end()));
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::fprintf(stderr, "vorn-bench-rate needs root (network namespaces)\n");
    return 2;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {3, 1000};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  test::RemoveStaleNamespaces("vorn-rate-");
  int argcQt = 1;
  QApplication app(argcQt, argv);
  SetUpApplication(app);
  bool ok = true;
  for (int n : sizes) ok = RunSize(app, std::max(n, 3), seconds) && ok;
  return ok ? 0 : 1;
}
