/*
 * vtos.h: the control API of the headless desktop (libVtOS.so).
 *
 * Tests and host developers' own CI use it to configure the desktop, switch
 * faults on, watch what it shows and act as the person at the machine.
 * Plain C; every function may be called from any thread. Texts returned by
 * the desktop are released with vtos_free.
 *
 * Configuration (JSON; the file named by VT_HEADLESS_CONFIG at start-up, or
 * vtos_configure at run time):
 *   {"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2,
 *                 "desktopPicture": "/abs/picture.png", "modeReadable": true}],
 *    "permissions": {"screenRecording": true, "accessibility": true},
 *    "consoleUser": {"name": "anna", "uid": 501},
 *    "bundle": "/abs/resources"}
 * bounds are x, y, width, height in points in the global display space
 * (origin top-left of the main display, y down); the pixel size is
 * bounds x scale, rounded. "consoleUser": null means nobody is logged in.
 * Members the desktop does not know are ignored. Without a configuration the
 * desktop has one screen: displayID 1, bounds (0, 0, 1440, 900), scale 2;
 * permissions are granted and the console user is "anna" (501).
 */
#ifndef VTOS_H
#define VTOS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Applies a configuration while running. Members present replace the current
 * ones; screens attach and detach as "screens" lists them. Returns 0, or -1
 * for text that is not such a configuration (nothing is changed then). */
int32_t vtos_configure(const char *json);

/* Releases a text that the desktop returned; null does nothing. */
void vtos_free(char *text);

/* Switches a fault on (on nonzero) or off; `seconds` is the delay of the
 * faults that take one. Returns 0, or -1 for an unknown name.
 *   "content.fail"    the display-list request fails
 *   "content.silent"  it never answers
 *   "content.late"    it answers after `seconds`
 *   "content.empty"   it answers with no displays */
int32_t vtos_fault(const char *name, int32_t on, double seconds);

/* The desktop's state as JSON: "activationPolicy" (0 regular, 1 accessory, -1
 * before the application object exists), "active", "running",
 * "contentRequests" (display-list requests so far), "log" (system log lines
 * so far). */
char *vtos_state_json(void);

/* ---- Capture ------------------------------------------------------------
 * Stream faults for vtos_fault:
 *   "stream.refuseOutput"  a stream refuses every output
 *   "stream.startError"    a start reports an error after `seconds` (0: at once)
 *   "stream.startSilent"   a start never answers (and the stream sends nothing)
 *   "stream.stopSilent"    a stop never answers (the stream still stops)
 *   "stream.audio"         each frame comes with an audio sample
 *   "stream.invalid"       each frame comes with an invalid sample
 *   "stream.noImage"       each frame comes with a sample without an image
 * vtos_state_json "streams": one object per running capture: "displayID",
 * "width", "height", "bytesPerRow", "showsCursor", "queueDepth", "frames"
 * (sent), "dropped" (while the outputs held queue-depth samples),
 * "pixelBuffers" (the size of its pool) and "inUse" (held by outputs). */

/* Moves the pointer to (x, y) in the global display space, as the person at
 * the machine would; streams that show the cursor send a new frame. */
void vtos_cursor_move(double x, double y);

/* ---- end capture ---- */

#ifdef __cplusplus
}
#endif

#endif /* VTOS_H */
