// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-startup-timer: how long a program takes from its start until the
// window manager shows its window (or until the window's first paint), and
// the CPU it spent until then.
//
//   vorn-startup-timer [--paint] PROGRAM [ARGS...]
//
// Watches the root window's _NET_CLIENT_LIST, starts PROGRAM, and stops the
// clock at the first client window with the program's _NET_WM_PID that is
// viewable (mapped). Prints "wall_ms cpu_ms": wall time since the fork and
// the run time of all the program's threads so far (from
// /proc/PID/task/*/schedstat, nanoseconds). Then ends the program.
//
// With --paint the clock runs on until the program has drawn into the
// window: a Qt window has no background of its own and shows what was
// there until it paints (black: Xvfb's root under icewm's frame, as in the
// measuring sessions), so the timer reads a pixel near the top left corner
// (a Qt Widgets window's margin, painted in the same flush as the rest of
// the first frame) from the moment the window is mapped until it is no
// longer black. A window not black at the first read, which may have
// painted before it, is refused (exit 3).

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// The program's window among the clients, once it is viewable (its id in
// *window).
bool Shown(xcb_connection_t* c, xcb_window_t root, xcb_atom_t list, xcb_atom_t wmPid, pid_t pid,
           xcb_window_t* window) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096),
                                   nullptr);
  if (!r) return false;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
  const int n = xcb_get_property_value_length(r) / 4;
  bool shown = false;
  for (int i = 0; i < n && !shown; ++i) {
    auto* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                      *static_cast<const uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid);
    std::free(p);
    if (!ours) continue;
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]), nullptr);
    shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (shown) *window = windows[i];
    if (!shown) {  // managed, not mapped yet: hear its map
      const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(c, windows[i], XCB_CW_EVENT_MASK, &mask);
      xcb_flush(c);
    }
  }
  std::free(r);
  return shown;
}

// The pixel at (4, 4) of the window; nullopt once it is gone.
std::optional<uint32_t> Pixel(xcb_connection_t* c, xcb_window_t w) {
  auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 4, 4, 1, 1, ~0u),
                                nullptr);
  if (!r) return std::nullopt;
  uint32_t v = 0;
  std::memcpy(&v, xcb_get_image_data(r), std::min<int>(4, xcb_get_image_data_length(r)));
  std::free(r);
  return v;
}

double CpuMs(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream f(dir + "/" + e->d_name + "/schedstat");
      double run = 0;
      if (f >> run) ns += run;
    }
    closedir(d);
  }
  return ns / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const bool paint = argc > 1 && std::strcmp(argv[1], "--paint") == 0;
  if (paint) --argc, ++argv;
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorn-startup-timer [--paint] PROGRAM [ARGS...]\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t list = Atom(c, "_NET_CLIENT_LIST"), wmPid = Atom(c, "_NET_WM_PID");
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  bool shown = false;
  xcb_window_t window = XCB_NONE;
  while (!shown) {
    xcb_generic_event_t* e = xcb_wait_for_event(c);
    if (!e) break;
    const uint8_t type = e->response_type & 0x7F;
    if ((type == XCB_PROPERTY_NOTIFY &&
         reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == list) ||
        type == XCB_MAP_NOTIFY)
      shown = Shown(c, root, list, wmPid, pid, &window);
    std::free(e);
  }
  int rc = shown ? 0 : 1;
  if (shown && paint) {
    // Black is 0 in the 24-bit visual's pixel; the depth's padding byte is
    // not the window's.
    const auto black = [](std::optional<uint32_t> p) { return p && (*p & 0xFFFFFF) == 0; };
    std::optional<uint32_t> now = Pixel(c, window);
    if (!black(now)) rc = now ? 3 : 1;
    // Up to 10 s, read every 0.2 ms: the read itself is a round trip.
    for (int i = 0; i < 50000 && black(now); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      now = Pixel(c, window);
    }
    if (black(now) || !now) rc = 1;
  }
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuMs(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  xcb_disconnect(c);
  if (rc == 3) std::fprintf(stderr, "vorn-startup-timer: the window was not black when mapped\n");
  if (rc != 0) return rc;
  std::printf("%.1f %.1f\n", wall, cpu);
  return 0;
}
