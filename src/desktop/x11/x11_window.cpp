// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/x11/x11_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vorn::x11 {

namespace {

// Talks to the X server and the window manager over Qt's own xcb connection, for what Qt does not
// offer. Each public function first fetches the connection and the native window id and gives up
// quietly when either is missing, as on another platform. Requests to the window manager are
// events sent to the root window; answers are read back from properties or server replies, each a
// blocking round trip whose reply is freed here. Functions that only send end with a flush, since
// xcb buffers requests.
xcb_connection_t* Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Creates the atom if the server has none of that name yet. Nothing is cached, so each call costs
// a round trip; XCB_ATOM_NONE means that no reply came.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!r) return XCB_ATOM_NONE;
  const xcb_atom_t a = r->atom;
  std::free(r);
  return a;
}

xcb_window_t Root(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A widget has no window handle until its native window is made; the 0 returned then makes the
// callers do nothing.
xcb_window_t WindowId(QWidget* w) {
  if (!w) return 0;
  QWindow* handle = w->windowHandle();
  return handle ? static_cast<xcb_window_t>(handle->winId()) : 0;
}

// _NET_WM_STATE action: 0 remove, 1 add.
void SendStateMessage(xcb_connection_t* c, xcb_window_t win, bool add, xcb_atom_t a1,
                      xcb_atom_t a2) {
  xcb_client_message_event_t ev;
  // Zeroed so that the fields not set below, such as data32[4], go out as 0 and not as stack
  // contents.
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = win;
  ev.type = Atom(c, "_NET_WM_STATE");
  ev.data.data32[0] = add ? 1 : 0;
  ev.data.data32[1] = a1;
  ev.data.data32[2] = a2;
  ev.data.data32[3] = 1;  // source: a normal application
  // The window manager is the client that selects substructure redirect on the root, so these
  // masks bring the event to it.
  xcb_send_event(c, 0, Root(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// ICCCM: the window manager sets WM_STATE on a window it manages, and
// withdraws it (or sets WithdrawnState, 0) when it lets go of it.
bool ManagedByWindowManager(xcb_connection_t* c, xcb_window_t win) {
  const xcb_atom_t wmState = Atom(c, "WM_STATE");
  bool managed = false;
  if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, win, wmState, wmState, 0, 1),
                                       nullptr)) {
    // Type, format and length are checked before the value is read, since a missing property comes
    // back as a valid reply with no type and no data. A state of 1 (normal) or 3 (iconic) counts
    // as managed, 0 does not.
    managed = r->type == wmState && r->format == 32 && xcb_get_property_value_length(r) >= 4 &&
              *static_cast<const uint32_t*>(xcb_get_property_value(r)) != 0;
    std::free(r);
  }
  return managed;
}

}  // namespace

void SetAbove(QWidget* window, bool above) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  if (!c || !win) return;
  SendStateMessage(c, win, above, Atom(c, "_NET_WM_STATE_ABOVE"), XCB_ATOM_NONE);
  xcb_flush(c);
}

void SetSkipTaskbar(QWidget* window, bool skip) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  if (!c || !win) return;
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
  const xcb_atom_t taskbar = Atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
  const xcb_atom_t pager = Atom(c, "_NET_WM_STATE_SKIP_PAGER");

  // Once a window manager has the window (it gave it a WM_STATE, normal or
  // iconic), the state property is the manager's: a read, change and write
  // of it here would drop a state it set in between, such as the above
  // state asked for just before. Then only the message asks for the change.
  if (ManagedByWindowManager(c, win)) {
    SendStateMessage(c, win, skip, taskbar, pager);
    xcb_flush(c);
    return;
  }
  std::vector<xcb_atom_t> atoms;
  if (auto* r = xcb_get_property_reply(
          c, xcb_get_property(c, 0, win, state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
    if (r->type == XCB_ATOM_ATOM && r->format == 32) {
      const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
      // The length is in bytes and an atom takes 4: a length of 12 gives 3 atoms.
      atoms.assign(data, data + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
  }
  // Both atoms go first, so a repeated call adds no duplicates and other states survive: {above,
  // taskbar} becomes {above, taskbar, pager} with skip, and {above} without.
  std::erase_if(atoms, [&](xcb_atom_t a) { return a == taskbar || a == pager; });
  if (skip) {
    atoms.push_back(taskbar);
    atoms.push_back(pager);
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(atoms.size()), atoms.data());
  SendStateMessage(c, win, skip, taskbar, pager);
  xcb_flush(c);
}

namespace {

constexpr uint32_t kMoveResizeMove = 8, kMoveResizeCancel = 11;

void SendMoveResize(xcb_connection_t* c, xcb_window_t win, QPoint root, uint32_t direction) {
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = win;
  ev.type = Atom(c, "_NET_WM_MOVERESIZE");
  // The cast keeps the bits of a negative coordinate, as on a screen left of the origin: -5
  // travels as 0xFFFFFFFB and reads back as -5 when taken as signed.
  ev.data.data32[0] = static_cast<uint32_t>(root.x());
  ev.data.data32[1] = static_cast<uint32_t>(root.y());
  ev.data.data32[2] = direction;
  ev.data.data32[3] = XCB_BUTTON_INDEX_1;
  ev.data.data32[4] = 1;  // source: a normal application
  xcb_send_event(c, 0, Root(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

}  // namespace

// True means that the request was sent, not that the window manager has begun the move.
bool StartSystemMove(QWidget* window, QPoint pressPos) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  if (!c || !win) return false;
  // The release may already be on its way in the event queue.
  xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, Root(c)), nullptr);
  // No reply counts as not held, so no move starts that a release could not end.
  const bool held = p && (p->mask & XCB_KEY_BUT_MASK_BUTTON_1);
  std::free(p);
  if (!held) return false;
  // The press's implicit grab would keep the pointer from the window manager.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  SendMoveResize(c, win, pressPos, kMoveResizeMove);
  return true;
}

void Withdraw(QWidget* window) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  if (!c || !win) return;
  // ICCCM asks for both steps: the real unmap, and a synthetic UnmapNotify to the root. An iconic
  // window is often unmapped already, and the real unmap would then produce no event for the
  // window manager to see.
  xcb_unmap_window(c, win);
  xcb_unmap_notify_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_UNMAP_NOTIFY;
  ev.event = Root(c);
  ev.window = win;
  ev.from_configure = 0;
  xcb_send_event(c, 0, Root(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

bool Withdrawn(QWidget* window) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  // With no window to wait for the answer is true, so that a caller polling for it can go on.
  if (!c || !win) return true;
  const xcb_atom_t wmState = Atom(c, "WM_STATE");
  bool withdrawn = true;  // no WM_STATE: the window manager has let go
  if (auto* r =
          xcb_get_property_reply(c, xcb_get_property(c, 0, win, wmState, wmState, 0, 2), nullptr)) {
    if (r->type == wmState && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      withdrawn = *static_cast<const uint32_t*>(xcb_get_property_value(r)) == 0;
    std::free(r);
  }
  return withdrawn;
}

void MapAgain(QWidget* window) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  if (!c || !win) return;
  xcb_map_window(c, win);
  xcb_flush(c);
}

std::optional<QPoint> ServerPosition(QWidget* window) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  if (!c || !win) return std::nullopt;
  // Translates the client area's own origin (0, 0) to the root, so the frame's borders and title
  // bar are not part of the result.
  xcb_translate_coordinates_reply_t* r =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, Root(c), 0, 0), nullptr);
  if (!r) return std::nullopt;
  const QPoint native(r->dst_x, r->dst_y);
  std::free(r);
  const qreal ratio = window->windowHandle()->devicePixelRatio();
  // The server counts device pixels, Qt logical ones: (300, 150) at a ratio of 1.5 becomes (200,
  // 100).
  return ratio > 0 ? (QPointF(native) / ratio).toPoint() : native;
}

void CancelSystemMove(QWidget* window, QPoint pressPos) {
  xcb_connection_t* c = Connection();
  const xcb_window_t win = WindowId(window);
  if (!c || !win) return;
  SendMoveResize(c, win, QPoint(), kMoveResizeCancel);
  // A reparenting window manager puts the window inside a frame of its own, so the parent is that
  // frame; without one, the parent is the root.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
  const xcb_window_t frame = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
  std::free(tree);
  const xcb_window_t root = Root(c);
  if (frame == XCB_WINDOW_NONE || frame == root) return;  // not framed: no move to end
  // The event needs the point relative to the frame as well: with the frame at (100, 80), a press
  // at (250, 90) becomes (150, 10).
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c,
      xcb_translate_coordinates(c, root, frame, static_cast<int16_t>(pressPos.x()),
                                static_cast<int16_t>(pressPos.y())),
      nullptr);
  if (!at) return;
  xcb_button_release_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_BUTTON_RELEASE;
  ev.detail = XCB_BUTTON_INDEX_1;
  ev.time = XCB_CURRENT_TIME;
  ev.root = root;
  ev.event = frame;
  ev.root_x = static_cast<int16_t>(pressPos.x());
  ev.root_y = static_cast<int16_t>(pressPos.y());
  ev.event_x = at->dst_x;
  ev.event_y = at->dst_y;
  ev.same_screen = 1;
  std::free(at);
  // Sent to the frame and not the root: it reaches the clients that selected button releases
  // there, as the release the window manager did not get.
  xcb_send_event(c, 0, frame, XCB_EVENT_MASK_BUTTON_RELEASE, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

}  // namespace vorn::x11
