// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vorn {

namespace {

// Lets one process per settings file hold a claim and lets later ones signal it. Claim takes a
// file lock first and only then replaces the socket, so the lock, not the socket, decides who owns
// the name; the object it returns keeps both descriptors until it is destroyed.
// AskRunningCopyToRaise is the other end: it connects to that socket, sends kRequest and waits for
// kAnswer, which the reader set up in Accept writes back. Both sides build their paths with Path,
// so they must be given the same runtime folder and settings file.
constexpr char kRequest[] = "raise\n";
constexpr char kAnswer[] = "raised\n";

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The max keeps the root folder: for "/a.conf" the slash is at 0 and the result is "/", not an
  // empty string.
  return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

std::string Path(const std::string& runtimeDir, const std::string& settingsPath,
                 const char* suffix) {
  return runtimeDir + '/' + InstanceKey(settingsPath) + suffix;
}

bool FillAddress(const std::string& path, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // The terminating zero must fit too. On Linux sun_path has 108 bytes, so 107 characters pass and
  // 108 are refused.
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string Why(const std::string& path) {
  return path + ": " + std::strerror(errno);
}

// Owns one descriptor, with -1 for none, so that each early return closes it. release() hands it
// on, which Claim does only once every step has succeeded.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as "wait for ever". Less than 1 ms left is
// cut to 0, and poll then only looks.
int LeftMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Connected to the socket, or -1 while no copy listens there yet.
int Connect(const std::string& socketPath) {
  sockaddr_un a;
  if (!FillAddress(socketPath, &a)) return -1;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return -1;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd.release();
}

}  // namespace

std::string InstanceKey(const std::string& settingsPath) {
  // The file itself may not exist yet; its folder does whenever it is used.
  const std::string folder = Folder(settingsPath);
  char resolved[PATH_MAX];
  std::string path = realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
  // Only the folder was resolved: a settings file that is itself a symlink is keyed by the link's
  // own name.
  path += settingsPath.substr(
      settingsPath.rfind('/') == std::string::npos ? 0 : settingsPath.rfind('/'));
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Sha256).toHex();
  // The short name saves room in sun_path: 21 characters plus "/" and ".socket" make 29, leaving
  // 78 of Linux's 107 for the runtime folder.
  return "vorn-" + digest.left(16).toStdString();
}

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') return xdg;
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
}

TRunningCopy::TRunningCopy(int lockFd, int listenFd, std::string socketPath)
    : lockFd_(lockFd),
      listenFd_(listenFd),
      socketPath_(std::move(socketPath)),
      notifier_(new QSocketNotifier(listenFd, QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, &TRunningCopy::Accept);
}

TRunningCopy::~TRunningCopy() {
  // The notifier goes first, so that Qt does not watch a descriptor already closed. The socket is
  // unlinked before the lock is dropped, as afterwards the name could belong to a new copy.
  delete notifier_;
  ::close(listenFd_);
  ::unlink(socketPath_.c_str());  // still under the lock: ours
  ::close(lockFd_);
}

std::unique_ptr<TRunningCopy> TRunningCopy::Claim(const std::string& settingsPath,
                                                  const std::string& runtimeDir,
                                                  std::string* error) {
  if (runtimeDir.empty()) {
    *error = "no runtime folder";
    return nullptr;
  }
  const std::string lockPath = Path(runtimeDir, settingsPath, ".lock");
  // The lock file is left in place for good: were it unlinked, one process could hold the old file
  // while another locks a new one of the same name. O_CLOEXEC keeps a program started from here
  // from inheriting the lock.
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) {
    *error = Why(lockPath);
    return nullptr;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means that another copy holds the lock. The error text is then left untouched,
    // which tells this nullptr from a failure.
    if (errno != EWOULDBLOCK) *error = Why(lockPath);
    return nullptr;
  }
  // Holding the lock, no copy listens: a socket left is a killed copy's.
  const std::string socketPath = Path(runtimeDir, settingsPath, ".socket");
  sockaddr_un a;
  if (!FillAddress(socketPath, &a)) {
    *error = socketPath + ": path too long";
    return nullptr;
  }
  ::unlink(socketPath.c_str());
  // Non-blocking, because Accept calls accept4 until it fails and would otherwise hang the event
  // loop on an empty queue.
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Only the user may connect, whatever the folder allows.
  const mode_t oldMask = ::umask(0077);
  const bool bound =
      listener.get() >= 0 && ::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::umask(oldMask);
  if (!bound || ::listen(listener.get(), 4) != 0) {
    *error = Why(socketPath);
    return nullptr;
  }
  return std::unique_ptr<TRunningCopy>(
      new TRunningCopy(lock.release(), listener.release(), socketPath));
}

void TRunningCopy::Accept() {
  for (;;) {
    const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) return;
    // Each request is one short line; the peer is read when it has come.
    auto* reader = new QSocketNotifier(peer, QSocketNotifier::Read, this);
    connect(reader, &QSocketNotifier::activated, this, [this, reader, peer] {
      // Reading one byte less than the buffer holds keeps a zero at the end for strcmp.
      char line[16] = {};
      const ssize_t n = ::read(peer, line, sizeof line - 1);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (n > 0 && std::strcmp(line, kRequest) == 0) {
        if (raise_) raise_();
        [[maybe_unused]] const ssize_t w = ::write(peer, kAnswer, sizeof kAnswer - 1);
      }
      // This runs inside the reader's own signal, so the reader is deleted later, and disabled now
      // so that it does not fire for the closed descriptor.
      reader->setEnabled(false);
      reader->deleteLater();
      ::close(peer);
    });
  }
}

bool AskRunningCopyToRaise(const std::string& settingsPath, const std::string& runtimeDir,
                           int timeoutMs) {
  const std::string socketPath = Path(runtimeDir, settingsPath, ".socket");
  // One deadline covers both waits: if the socket takes 700 of 1000 ms to appear, 300 are left for
  // the answer.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Watched before the first try, so that a socket made between the try
  // and the wait is not missed.
  const Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (watch.get() >= 0)
    ::inotify_add_watch(watch.get(), runtimeDir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
  Fd peer(Connect(socketPath));
  while (peer.get() < 0) {
    if (watch.get() < 0) return false;
    pollfd p = {watch.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, LeftMs(end));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char events[4096];
    // What the events say does not matter, as any change is a cue to try again. Left unread, they
    // would make every later poll return at once.
    while (::read(watch.get(), events, sizeof events) > 0) {
    }
    peer = Fd(Connect(socketPath));
  }
  if (::write(peer.get(), kRequest, sizeof kRequest - 1) != sizeof kRequest - 1) return false;
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    pollfd p = {peer.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, LeftMs(end));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buf[16];
    const ssize_t n = ::read(peer.get(), buf, sizeof buf);
    // Zero means that the peer closed without a full line, as Accept's reader does after a request
    // it does not know.
    if (n <= 0) return false;
    reply.append(buf, static_cast<size_t>(n));
  }
  return reply == kAnswer;
}

}  // namespace vorn
