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
 *   "content.empty"   it answers with no displays
 *   "pasteboard.refuse"  the pasteboard refuses every write */
int32_t vtos_fault(const char *name, int32_t on, double seconds);

/* The desktop's state as JSON: "activationPolicy" (0 regular, 1 accessory, -1
 * before the application object exists), "active", "running",
 * "contentRequests" (display-list requests so far), "log" (system log lines
 * so far), "keyWindow" (its id, or null), "cursor" ([x, y] in the global
 * display space), "delivered" (the events the window server delivered, in
 * order: "type", "location", "button" or "keyCode" and "flags", "window"
 * (id or null) and, when something took it, "target": a view's class name,
 * "closeButton", "titleBar", "otherApplication" or "keyEquivalent"),
 * "pasteboard" ("changeCount", "text": the plain text or null, "types") and
 * "openedURLs" (every URL the workspace was asked to open, in order). */
char *vtos_state_json(void);

/* Puts an image on the pasteboard in place of what it held, as another
 * application copying a picture would. Returns 0, or -1 when the pasteboard
 * refused the write (it is left empty then). */
int32_t vtos_pasteboard_put_image(void);

/* Windows, composition and local input.
 *
 * Window coordinates: points, origin at the bottom-left of the main screen,
 * y up. Colours: [r, g, b, a], sRGB, 0 to 1. Screens are indexed as the
 * desktop lists them: the main screen (bounds at the origin) first.
 *
 * The functions that need the main thread run their part there: called on
 * it, at once; from another thread, through the main queue, waiting at most
 * 5 s. Work posted while the loop is not running waits for it, so without a
 * running loop such a call gives up after 5 s; each says below what it then
 * does. */

/* Every window on the desktop: the shown ones front to back, then the hidden
 * ones. Each: "id", "owner" ("library" or "other"), "title", "frame",
 * "screen" (index, -1 for none), "level", "visible", "key", "styleMask",
 * "sharingType", "ignoresMouseEvents", "collectionBehavior", "shadow",
 * "opaque", "backgroundColor", "appearance" ("aqua", "darkAqua" or null),
 * "titleVisibility", "titlebarAppearsTransparent",
 * "movableByWindowBackground", "releasedWhenClosed" and "contentView".
 * A view: "class", "kind" ("view", "textField", "button",
 * "segmentedControl", "imageView"), "frame" (in its superview), "hidden",
 * "opaque", "autoresizingMask", "toolTip", "layer" (null, or "cornerRadius",
 * "backgroundColor", "borderWidth", "borderColor"), "subviews" in order and,
 * by kind: texts with "text" or "title", "font" ("family", "size",
 * "weight"), "textColor", "kern", "alignment", "lineBreakMode",
 * "maximumLines"; text fields "lines" (the lines the text shows, "…" where
 * one was cut), "editable", "selectable", "bordered", "drawsBackground";
 * buttons "keyEquivalent", "highlighted", "enabled", "bezelStyle",
 * "bordered"; segmented controls "labels",
 * "selectedSegment", "selectedSegmentBezelColor", "segmentStyle",
 * "trackingMode", "highlighted"; image views "imageSize", "imageTemplate",
 * "imageScaling", "imageRect". Given up: the list as the main thread last
 * drew it. */
char *vtos_windows_json(void);

/* Writes the local (view 0: what the person at the machine sees) or the
 * capture (view 1: without windows of sharing type none) view of screen
 * `screen` as a PNG file at its pixel size. Returns 0, or -1 for an unknown
 * screen or view or a file that cannot be written. Given up: the windows as
 * the main thread last drew them. */
int32_t vtos_write_png(int32_t screen, int32_t view, const char *path);
/* The same view as raw pixels: writes its size to *width and *height and,
 * when `capacity` bytes suffice, copies width x height BGRA pixels (rows of
 * width x 4 bytes, top row first) to `pixels`. Returns 0, or -1 for an
 * unknown screen or view or too little room (the size is written then). */
int32_t vtos_read_pixels(int32_t screen, int32_t view, uint8_t *pixels, int64_t capacity, int32_t *width,
                         int32_t *height);

/* The local user's mouse at (x, y) of the global display space: a move
 * there when the pointer is elsewhere (dragged while a button is held), then
 * for button 0 (left), 1 (right) or 2 (other) a press (down nonzero) or a
 * release; a negative button only moves. */
void vtos_mouse(double x, double y, int32_t button, int32_t down);
/* A left click at (x, y): a press and a release there. */
void vtos_click(double x, double y);
/* The local user's key: a key down (down nonzero) or up of a virtual key code
 * (US layout) with modifier flags (shift 1<<17, control 1<<18, option 1<<19,
 * command 1<<20). */
void vtos_key(int32_t keyCode, int32_t down, uint64_t flags);
/* The three above queue their events on the application's event queue and,
 * off the main thread, return once the window server has delivered them (at
 * most 5 s; given up, the events stay queued for the loop). On the main
 * thread they return at once and the events follow the current work. */

/* The local user clicks the centre of the frontmost shown button whose title
 * is `title`, or of the segment with that label. Returns 0, or -1 when there
 * is none (or when given up). */
int32_t vtos_press(const char *title);

/* Puts a window of another application, a flat colour (listed as its
 * "backgroundColor"), at the rectangle (x, y, w, h) of the global display
 * space at `level`, in front of its level. Returns its id, or -1 when given
 * up (the window may come later). */
int32_t vtos_place_window(double x, double y, double w, double h, int32_t level);
/* How many mouse presses the other application's window `id` received; -1
 * for an id that is not such a window. */
int32_t vtos_window_clicks(int32_t id);

/* Capture.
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

#ifdef __cplusplus
}
#endif

#endif /* VTOS_H */
