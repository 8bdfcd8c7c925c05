// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/x11/x11_wm_hints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <cstring>

namespace vorn::x11 {

namespace {

// ICCCM 4.1.2.4: nine 32-bit fields, the flags first, the state third.
constexpr uint32_t kStateHint = 1u << 1;
constexpr uint32_t kNormalState = 1, kIconicState = 3;
constexpr int kHintFields = 9;

}  // namespace

void ClearIconicInitialState(QWidget* window) {
  if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  QWindow* handle = window->windowHandle();
  // A widget with no native window yet has no property to change.
  if (!x11 || !handle) return;
  xcb_connection_t* c = x11->connection();
  const auto win = static_cast<xcb_window_t>(handle->winId());
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintFields),
      nullptr);
  if (!reply) return;
  std::array<uint32_t, kHintFields> hints{};
  // The nine fields are taken only from a property of 32-bit items that is at least 36 bytes long
  // (9 * 4); a shorter one is left as it is, since writing it back whole would add fields nobody
  // set.
  const bool whole = reply->format == 32 && xcb_get_property_value_length(reply) >=
                                                static_cast<int>(sizeof(uint32_t) * kHintFields);
  if (whole)
    std::memcpy(hints.data(), xcb_get_property_value(reply), sizeof(uint32_t) * kHintFields);
  std::free(reply);
  // The state field means something only while its bit is set in the flags, so both are tested
  // before anything is written.
  if (!whole || !(hints[0] & kStateHint) || hints[2] != kIconicState) return;
  hints[2] = kNormalState;
  // The write replaces the whole property, so the other eight fields go back just as they were
  // read.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                      kHintFields, hints.data());
  xcb_flush(c);
}

}  // namespace vorn::x11
