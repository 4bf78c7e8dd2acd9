/* A minimal host: the main thread prepares the application and hands itself
 * to the event loop; a thread of the host's own lists the displays and then
 * stops the loop. */
#include <pthread.h>
#include <stdio.h>

#include "VtNative.h"

static void *session(void *unused) {
  (void)unused;
  int32_t count = vt_screen_count();
  printf("screens: %d\n", count);
  for (int32_t i = 0; i < count; ++i) {
    double x, y, width, height, scale;
    int32_t pixelWidth, pixelHeight;
    if (vt_screen_geometry(i, &x, &y, &width, &height, &pixelWidth, &pixelHeight, &scale) == VT_SCREEN_OK)
      printf("screen %d: %g,%g %gx%g points, %dx%d pixels, scale %g\n", i, x, y, width, height, pixelWidth,
             pixelHeight, scale);
  }
  vt_runloop_stop();
  return NULL;
}

int main(void) {
  pthread_t thread;
  vt_app_prepare();
  if (pthread_create(&thread, NULL, session, NULL) != 0) return 1;
  vt_runloop_run();
  pthread_join(thread, NULL);
  return 0;
}
