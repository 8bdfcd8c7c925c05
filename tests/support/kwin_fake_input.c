// SPDX-License-Identifier: GPL-3.0-or-later
/* Pointer and keyboard input for tests under KWin, through its fake-input
 * protocol (KWin takes it from any client when started with
 * KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Commands, in order:
 *   move X Y    pointer to X,Y of the output
 *   down | up   left button; rdown | rup: right button
 *   key CODE    a key (Linux key code) pressed and released
 *   sleep MS
 * Each command is sent and waited for (a round trip) before the next. */

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display\n");
    return 2;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!fake) {
    fprintf(stderr, "the compositor offers no org_kde_kwin_fake_input 4\n");
    return 2;
  }
  org_kde_kwin_fake_input_authenticate(fake, "vorn tests", "drives the program under test");
  for (int i = 1; i < argc; ++i) {
    const char* c = argv[i];
    if (strcmp(c, "move") == 0 && i + 2 < argc) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(atoi(argv[i + 1])),
                                                      wl_fixed_from_int(atoi(argv[i + 2])));
      i += 2;
    } else if (strcmp(c, "down") == 0 || strcmp(c, "up") == 0) {
      org_kde_kwin_fake_input_button(fake, BTN_LEFT, c[0] == 'd' ? 1 : 0);
    } else if (strcmp(c, "rdown") == 0 || strcmp(c, "rup") == 0) {
      org_kde_kwin_fake_input_button(fake, BTN_RIGHT, c[1] == 'd' ? 1 : 0);
    } else if (strcmp(c, "key") == 0 && i + 1 < argc) {
      const uint32_t code = (uint32_t)atoi(argv[++i]);
      org_kde_kwin_fake_input_keyboard_key(fake, code, 1);
      wl_display_roundtrip(display);
      org_kde_kwin_fake_input_keyboard_key(fake, code, 0);
    } else if (strcmp(c, "sleep") == 0 && i + 1 < argc) {
      pause_ms(atol(argv[++i]));
    } else {
      fprintf(stderr, "unknown command %s\n", c);
      return 2;
    }
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "the compositor closed the connection\n");
      return 1;
    }
  }
  org_kde_kwin_fake_input_destroy(fake);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
