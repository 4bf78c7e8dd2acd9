/* A host's own test against the headless desktop. Run it as
 *   VT_HEADLESS_CONFIG=two-screens.json ./desktop-check
 * It puts another application's window on the second screen, clicks it as
 * the person at the machine, and checks that capture through the library
 * delivers exactly what the desktop's capture view shows. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "VtNative.h"
#include "vtos.h"

static int failures;
#define CHECK(c) ((c) ? (void)0 : (void)(++failures, fprintf(stderr, "failed: %s\n", #c)))

static void sleepMs(long ms) {
  struct timespec t = {0, ms * 1000000L};
  nanosleep(&t, NULL);
}

static void *test(void *unused) {
  (void)unused;
  double x, y, w, h, scale;
  int32_t pw, ph, fw = 0, fh = 0;
  CHECK(vt_screen_count() == 2);
  CHECK(vt_screen_geometry(1, &x, &y, &w, &h, &pw, &ph, &scale) == VT_SCREEN_OK);

  int32_t window = vtos_place_window(x + 100, y + 100, 400, 300, 0);
  CHECK(window >= 0);
  vtos_click(x + 300, y + 250);
  CHECK(vtos_window_clicks(window) == 1);

  CHECK(vt_capture_start(1, 0, &fw, &fh) == VT_CAPTURE_OK);
  CHECK(fw == pw && fh == ph);
  int32_t size = pw * ph * 4;
  uint8_t *frame = malloc(size), *view = malloc(size);
  /* The window's centre in the frame: BGRA rows of pw pixels. */
  size_t centre = ((size_t)(250 * scale) * pw + (size_t)(300 * scale)) * 4;
  int same = 0;
  /* Frames come when the view changes; wait for one that shows the window. */
  for (int i = 0; i < 500 && !same; ++i, sleepMs(10))
    if (vt_capture_frame(frame, size, &fw, &fh) >= VT_FRAME_UNCHANGED &&
        vtos_read_pixels(1, 1, view, size, &fw, &fh) == 0)
      same = memcmp(frame, view, size) == 0 && memcmp(frame + centre, frame, 4) != 0;
  CHECK(same);
  vt_capture_stop();
  free(frame);
  free(view);
  vt_runloop_stop();
  return NULL;
}

int main(void) {
  pthread_t thread;
  vt_app_prepare();
  pthread_create(&thread, NULL, test, NULL);
  vt_runloop_run();
  pthread_join(thread, NULL);
  puts(failures ? "FAILED" : "ok");
  return failures != 0;
}
