// SPDX-License-Identifier: GPL-3.0-or-later
/* Pointer and keyboard input for tests under KWin, through its fake-input
 * protocol (KWin takes it from any client when started with
 * KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Commands, in order:
 *   move X Y    pointer to X,Y of the output
 *   down | up   left button; rdown | rup: right button
 *   key CODE    a key (Linux key code) pressed and released
 *   sleep MS
 * Each command is sent and waited for (a round trip) before the next.
 * Without arguments the commands come from standard input, a line at a
 * time, each line answered with "ok" once done: the device stays on the
 * seat between lines. (KWin takes the pointer off the seat when the last
 * fake device leaves, and a client loses the events sent while it binds
 * the pointer anew.) */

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

/* Runs the commands; 0 when all were sent and handled. */
static int run(struct wl_display* display, int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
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
  return 0;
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
  int rc = 0;
  if (argc > 1) {
    rc = run(display, argc - 1, argv + 1);
  } else {
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("ready\n");
    fflush(stdout);
    char line[4096];
    while (rc != 1 && fgets(line, sizeof line, stdin)) {
      char* words[512];
      int n = 0;
      for (char* w = strtok(line, " \t\n"); w && n < 512; w = strtok(NULL, " \t\n")) words[n++] = w;
      rc = run(display, n, words);
      printf(rc == 0 ? "ok\n" : "error\n");
      fflush(stdout);
    }
  }
  org_kde_kwin_fake_input_destroy(fake);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return rc;
}
