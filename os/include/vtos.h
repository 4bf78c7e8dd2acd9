/*
 * vtos.h: the control API of the headless desktop (libVtOS.so).
 *
 * Tests and host developers' own CI use it to configure the desktop, switch
 * faults on, watch what it shows and act as the person at the machine.
 * Plain C; every function may be called from any thread, and none throws or
 * ends the host's process: each gives the failure it documents instead.
 * Texts returned by the desktop are released with vtos_free. Texts that
 * enter the desktop (titles, labels, tooltips, key equivalents, log lines,
 * the pasteboard) are made well-formed UTF-8 there, one U+FFFD for each
 * ill-formed sequence.
 *
 * Screens are addressed by index everywhere (vtos_write_png,
 * vtos_read_pixels, a window's "screen"): the index in the "screens" list of
 * vtos_state_json, which gives the main screen (bounds at the origin; else
 * the first configured) first, then the others in the order configured,
 * each with its "index", "displayID", "uuid", "bounds" and "scale".
 *
 * Configuration (JSON; the file named by VT_HEADLESS_CONFIG at start-up, or
 * vtos_configure at run time):
 *   {"screens": [{"displayID": 1, "uuid": "00000000-0000-4000-8000-000000000001",
 *                 "bounds": [0, 0, 1440, 900], "scale": 2,
 *                 "desktopPicture": "/abs/picture.png", "modeReadable": true,
 *                 "numbered": true}],
 *    "permissions": {"screenRecording": true, "accessibility": true,
 *                    "postEvents": true},
 *    "consoleUser": {"name": "anna", "uid": 501},
 *    "bundle": "/abs/resources", "captureHonoursSharingNone": false,
 *    "pasteboardAccess": "allow", "activation": "granted"}
 * bounds are x, y, width, height in points in the global display space
 * (origin top-left of the main display, y down); the pixel size is
 * bounds x scale, rounded. "numbered": false gives a screen whose device
 * description lacks its number. "uuid" is the display's stable identity
 * (8-4-4-4-12 hexadecimal digits, kept in upper case); without it a screen's
 * UUID is made of its displayID, "00000000-0000-4000-8000-" and the id in 12
 * hexadecimal digits. A screen may change its displayID and keep its uuid
 * (displays numbered anew after a restart). "consoleUser": null means nobody is logged in;
 * the name "loginwindow" means the login window shows; "uid" is a user id,
 * 0 to 4294967295. Capture shows every window whatever its sharing type, as
 * current systems do; "captureHonoursSharingNone": true leaves windows of
 * sharing type none out of every capture (the capture view, streams), as
 * older systems did. It applies to windows from the next time they are
 * drawn.
 * "pasteboardAccess" is how programmatic reads of the pasteboard's text are
 * treated (the pasteboard's access behaviour): "allow" (the default) reads
 * silently; "ask" shows the person an alert for every read, recorded as a
 * prompt "pasteboard" in "prompts", and allows it (denies it while the fault
 * "pasteboard.alertDenied" is on); "deny" gives nothing, without a prompt.
 * Asking which types are present never prompts, nor does vtos_state_json.
 * "activation": "refused" makes activation a request the system declines,
 * as cooperative activation may: the application stays inactive (its
 * requests counted in vtos_state_json "activationRequests"), a window it
 * makes key and orders front is ordered in behind the other applications'
 * windows of its level and not made key (ordering it front regardless puts
 * it in front), key events go to the other application ("target"
 * "otherApplication"), and the person's mouse-down on one of its windows
 * activates it. The default "granted" activates at every request.
 * A member the desktop does not know (a misspelling) is refused, named. The
 * file is read once, at start-up, and only a regular file of at most 1 MB
 * (a FIFO or a device is refused at once, never waited on). Without a
 * configuration the
 * desktop has one screen: displayID 1, bounds (0, 0, 1440, 900), scale 2;
 * permissions are granted and the console user is "anna" (501).
 * A configuration is checked as a whole before anything changes. Refused:
 * a member of the wrong type; a width or height that is not above 0; a
 * scale outside 0.5 to 4; more than 16384 or fewer than 1 pixel on a side
 * (width or height x scale, before rounding); a displayID that
 * is not an integer in 1 to 4294967295 or that two screens share; a uuid of
 * another shape or that two screens share; screens
 * that overlap. No screens at all, and a main screen not listed first, are
 * fine. A refusal writes one line to stderr naming the member and the
 * reason ("vtos: configuration refused: screens[1].scale: 9 is outside
 * 0.5…4"); a file that is refused is reported the same way, with its path,
 * and the default desktop is used.
 *
 * A desktop picture is drawn as the options it was set with say (the
 * workspace's options, by name): "scaling" "proportionallyUpOrDown" (the
 * default: scaled to fill the screen, cut evenly on the long side, or, with
 * "allowClipping" "false", to fit inside it), "proportionallyDown" (fits,
 * never enlarged), "axesIndependently" (stretched) or "none" (its own
 * size), always centred; "fillColor" "r g b" (sRGB, 0 to 1) around it, else
 * the desktop's own colour (sRGB 58, 90, 140). Other names are ignored.
 *
 * With VT_HEADLESS_STATE naming a file, the desktop keeps there each
 * display's desktop picture as the workspace sets it; a later process starts
 * with those pictures in place of the configured ones, as on a real system.
 */
#ifndef VTOS_H
#define VTOS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __GNUC__
#pragma GCC visibility push(default) /* the desktop builds with hidden visibility */
#endif

/* Applies a configuration while running. Members present replace the current
 * ones; screens attach and detach as "screens" lists them. Returns 0, or -1
 * for a null text or one that is refused (see above): nothing changes then,
 * and stderr has one line saying why. Returns at once; windows on a screen
 * whose scale changed are redrawn afterwards on the main thread. */
int32_t vtos_configure(const char *json);

/* Releases a text that the desktop returned; null does nothing. Returns at
 * once. */
void vtos_free(char *text);

/* Switches a fault on (on nonzero) or off; `seconds` is the delay of the
 * faults that take one (not a number, or below 0: none). Returns 0, or -1
 * for an unknown or null name. Returns at once.
 *   "content.fail"    the display-list request fails
 *   "content.silent"  it never answers
 *   "content.late"    it answers after `seconds`
 *   "content.empty"   it answers with no displays
 *   "content.detached" it also lists display 4294967295, which is not
 *                     attached (its bounds and sizes read as empty)
 *   "pasteboard.refuse"  the pasteboard refuses every write
 *   "pasteboard.alertDenied"  with "pasteboardAccess" "ask", the person
 *                     answers every read's alert with no
 * The faults of event taps ("tap.") and of capture streams ("stream.") are
 * listed with their services below.
 * The pasteboard's change count follows ownership, as on the platform: a
 * clear (the library's, or another application's copy such as
 * vtos_pasteboard_put_image) moves it by one; a write does not.

 * Crash points: the process dies by SIGKILL at a step, as in a power loss,
 * so that a test can look at what a new process finds:
 *   "files.killBeforeWrite"  when a whole-file write (os::files) begins
 *   "files.killMidWrite"     when half of its bytes reached the disk (an
 *                            atomic write's temporary file, else the file)
 *   "files.killAfterWrite"   right after it completed (the file replaced)
 *   "workspace.killAfterPicture"  right after a desktop picture was set */
int32_t vtos_fault(const char *name, int32_t on, double seconds);

/* The desktop's state as JSON: "activationPolicy" (0 regular, 1 accessory, -1
 * before the application object exists), "active", "running",
 * "contentRequests" (display-list requests so far), "contentAnswers" (those
 * answered, each counted once its handler returned), "screens" (see above),
 * "log" (the last 1000 system log lines) and "logTotal" (all lines so far),
 * "keyWindow" (its id, or null), "cursor" ([x, y] in the global display
 * space), "delivered" (the last 1000 events the window server delivered, in
 * order: "type", "userData" (the event's 64-bit user-data field: 0 for
 * local input, the library's tag for injected events), for mouse events
 * "location", "clickState" and, for buttons and drags, "button" (1 left, 2
 * right, 3 middle), for moves and drags "delta" ([dx, dy]: how far the
 * event moved the pointer; [0, 0] for a motion to where it already was, as
 * the injector posts before each press and release), for scrolls (at the pointer) "unit" ("line" or "pixel")
 * and "lines" or "pixels"; for key events "keyCode", "flags" and, but for
 * flags changes, "keyDown"; "sourceStateID" (the state of the event source
 * it was made with: 0 combined session, 1 HID system (the local user), -1
 * private or none); "window" (id or
 * null) and, when something took it, "target": a view's class name,
 * "closeButton", "titleBar", "otherApplication" or "keyEquivalent") and
 * "deliveredTotal", "prompts" and "promptsTotal" (see Input), "droppedPosts" (see Input), "pasteboard"
 * ("changeCount", "text": the plain text or null, "types"), "openedURLs"
 * (the last 1000 URLs the workspace was asked to open, in order) and
 * "openedURLsTotal", "desktopPictures" (per screen as configured:
 * "displayID", "picture": its path or null, "options": those it was last
 * set with), "streams" and "streamAnswers" (see Capture), "threads" (the host
 * process's threads now, -1 when they cannot be counted), "mainThreadViolations" and
 * "textViolations" with "mainThreadViolationCalls" and "textViolationCalls"
 * (see below). Returns at once, without the main thread; null only when the
 * text cannot be made (out of memory).
 *
 * The desktop is as strict as the real platform and reports what it would
 * refuse. Windows, views and controls, the application object (its policy,
 * activation, run, stop and sendEvent), the main run loop (adding and
 * removing sources, timers) and the workspace's desktop pictures belong to
 * the main thread: each call of theirs made on another thread, a window let
 * go there included, writes one line to stderr ("vtos: main thread only,
 * called on another thread: os::Window::setLevel") and counts in
 * "mainThreadViolations"; a call the desktop makes in turn is not counted
 * again. The texts handed to the desktop's own services (the pasteboard,
 * window titles, labels, buttons, tooltips, key equivalents, segment labels,
 * attributed strings, log lines) must be well-formed UTF-8, as the
 * platform's strings always are: anything else is stored with U+FFFD in its
 * place, written to stderr and counted in "textViolations". The control
 * API's own texts are repaired without a count. Each "...ViolationCalls"
 * lists the calls of the last 8, oldest first. */
char *vtos_state_json(void);

/* Puts an image on the pasteboard in place of what it held, as another
 * application copying a picture would. Returns 0, or -1 when the pasteboard
 * refused the write (it is left empty then). Returns at once. */
int32_t vtos_pasteboard_put_image(void);

/* Windows, composition and local input.
 *
 * Window coordinates: points, origin at the bottom-left of the main screen,
 * y up. Colours: [r, g, b, a], sRGB, 0 to 1. Screens by index, as above.
 *
 * The functions that need the main thread run their part there: called on
 * it, at once; from another thread, through the main queue, waiting at most
 * 5 s. Work posted while the loop is not running waits for it, so without a
 * running loop such a call gives up after 5 s; each says below what it then
 * does. */

/* Every window on the desktop: the shown ones front to back, then the hidden
 * ones. Each: "id", "owner" ("library" or "other"), "title", "frame" (window
 * coordinates), "displayFrame" (the same rectangle in the global display
 * space, y down, as the mouse and vtos_place_window take it), "screen"
 * (index, -1 for none), "level", "visible", "key", "styleMask",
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
 * "imageScaling", "imageRect". Waits for the main thread to draw what
 * changed (at most 5 s); given up, the list as the main thread last drew it.
 * Null only when the text cannot be made (out of memory). */
char *vtos_windows_json(void);

/* Writes the local (view 0: what the person at the machine sees) or the
 * capture (view 1: what a stream without excluded windows captures; without
 * windows of sharing type none only under "captureHonoursSharingNone") view of screen
 * `screen` as a PNG file at its pixel size. Returns 0, or -1 for an unknown
 * screen or view, a null path, a file that cannot be written, or a view too
 * large for the memory at hand. Waits for the main thread to draw what
 * changed (at most 5 s; given up, the windows as it last drew them), then
 * composes and encodes on the calling thread. */
int32_t vtos_write_png(int32_t screen, int32_t view, const char *path);
/* The same view as raw pixels: writes its size to *width and *height (each
 * when not null) and, when `pixels` is not null and `capacity` bytes
 * suffice, copies width x height BGRA pixels (rows of width x 4 bytes, top
 * row first) to `pixels`. Returns 0, or -1 for an unknown screen or view,
 * too little room (the size is written then, at once, without composing)
 * or a view too large for the memory at hand. Waits as vtos_write_png. */
int32_t vtos_read_pixels(int32_t screen, int32_t view, uint8_t *pixels, int64_t capacity, int32_t *width,
                         int32_t *height);

/* Local input: the person at the machine's mouse and keyboard.
 *
 * Local events enter the desktop at the HID level with user data 0, exactly
 * where injected events enter, and pass in order through the enabled event
 * taps (an input lock drops them there); those that pass move the pointer
 * and are delivered to the windows. Mouse buttons are numbered as the
 * library's vt_input_mouse numbers them: 1 left, 2 right, 3 middle, 0 none.
 *
 * vtos_mouse, vtos_click, vtos_scroll, vtos_key and vtos_press, called off the main
 * thread, return once each of their events was dropped by a tap or
 * delivered, waiting at most 5 s per call (given up, the events stay
 * queued for the loop: a loop that is not running delivers them when it
 * runs), and before that, while the event queue is full, at most 2 s per
 * event for room in it (see "The event queue" below). Called on the main
 * thread they return at once and the events follow the current work. None of them reports a dropped event; watch
 * "delivered" in vtos_state_json or vtos_window_clicks. */

/* The local user's mouse at (x, y) of the global display space: a move there
 * when the pointer is elsewhere (a drag while a button is held), then, for
 * button 1 (left), 2 (right) or 3 (middle), a press (down nonzero) or a
 * release with click state 1; button 0 only moves, any other value acts as
 * 1. Non-finite coordinates: nothing happens. No result. */
void vtos_mouse(double x, double y, int32_t button, int32_t down);
/* A left click at (x, y): vtos_mouse press and release there (two waits of
 * at most 5 s). */
void vtos_click(double x, double y);
/* The local user's key: a key down (down nonzero) or up of a virtual key code
 * (US layout) with modifier flags (shift 1<<17, control 1<<18, option 1<<19,
 * command 1<<20), which replace the event's flags. Modifier keys (codes 54 to
 * 63) make a flags-changed event: a modifier change, whose flags become the
 * modifier state of the hardware and of the combined session state, with
 * which every keyboard event made later from such a source starts (as on the
 * platform: a host that sets flags replaces them, one that ORs keeps them).
 * A key code outside 0..65535: nothing happens. No result. */
void vtos_key(int32_t keyCode, int32_t down, uint64_t flags);

/* The local user's scroll wheel at the pointer: `amount` lines (pixels 0, a
 * mouse wheel) or pixels (pixels nonzero, a trackpad); the sign gives the
 * direction. Move the pointer first with vtos_mouse. No result. */
void vtos_scroll(int32_t amount, int32_t pixels);

/* The local user clicks the centre of the frontmost shown button whose title
 * is `title`, or of the segment with that label. Returns 0 once the click was
 * made, or -1 when there is no such button or the main thread did not answer
 * the search within 5 s. Up to 5 s for the search plus the click's waits. */
int32_t vtos_press(const char *title);

/* The event queue. Posted events (injected or local) wait for the taps in a
 * queue of at most 256 events. While 32 or more wait, a pointer move or drag
 * that follows one of the same kind (type, button, level, flags, click
 * state, source state and user data alike) takes its place, so the latest
 * position wins; nothing else is merged and nothing changes order. While
 * 256 wait, a poster waits for room, posters in the order they came, at
 * most 2 s; after that its event is discarded (os::events::post answers
 * Lost). On the main thread, which delivers them, a full queue discards at
 * once instead. The desktop takes
 * the events in batches of 64, and only while fewer than 64 of those that
 * passed the taps wait for the main thread, so under any flood memory stays
 * flat and an event has fewer than 450 others ahead of it. */

/* Waits until every event posted so far (injected or local) was dropped by a
 * tap or delivered to the windows. Returns 0, or -1 when `seconds` passed
 * first (a negative or non-finite `seconds` counts as 0). On the main thread
 * it only looks: 0 when all is handled, else -1 at once. Any thread; waits
 * at most `seconds` (capped at an hour). */
int32_t vtos_wait_events(double seconds);

/* Event-tap faults for vtos_fault:
 *   "tap.createFails"  no event tap can be made (an input lock stays off)
 *   "tap.disabledByUserInput"  the local user's input disables each enabled
 *                      tap it reaches (it passes the tap), whose callback is
 *                      sent the disabled-by-user-input event (0xFFFFFFFF)
 *                      when it next runs
 *   "input.secureEventInput"  secure event input is on (a focused password
 *                      field): key down, key up and flags-changed events of
 *                      any source pass no tap and are delivered;
 *                      vtos_state_json "secureEventInput" is true
 * Events posted at the HID level pass the HID-level taps and then the
 * session-level taps; events posted at the session level pass only the
 * session-level taps. vtos_state_json "runLoopSources" counts the sources in
 * the main run loop (an input lock adds its tap's).
 * Nor can one be made while "accessibility" is not granted; once it is
 * withdrawn, an existing active tap's answers are no longer taken: each batch
 * of events waits out the tap's deadline, passes unchanged, and the tap is
 * disabled by timeout (again whenever it is enabled). A tap's callback
 * runs on the main run loop; the desktop waits at most 1 s for each answer, and a tap that misses it is disabled (the event passes)
 * and its callback is sent the disabled-by-timeout event when it next runs.
 *
 * Permissions come from the configuration's "permissions" and answer at
 * every call. While "postEvents" is false the events the process posts are
 * dropped before they enter the desktop (no tap sees them), counted in
 * vtos_state_json "droppedPosts"; the local user's input still comes in. vtos_state_json lists the prompts shown as "prompts"
 * ("accessibility", "screenRecording", "postEvents", "pasteboard"; the last
 * 1,000, oldest first) and
 * their number as "promptsTotal"; only the accessibility prompt and the
 * screen-recording request show one. */

/* Puts a window of another application, a flat colour (listed as its
 * "backgroundColor"), at the rectangle (x, y, w, h) of the global display
 * space at `level`, in front of its level. Runs on the main thread (at most
 * 5 s). Returns its id, or -1 when given up (the window may come later). */
int32_t vtos_place_window(double x, double y, double w, double h, int32_t level);
/* Gives the other application's window `id` the flat sRGB colour (red,
 * green, blue; each 0…1, clamped), redrawn at the next display pass. Runs on
 * the main thread (at most 5 s). Returns 0, or -1 for an id that is not such
 * a window or when given up. */
int32_t vtos_set_window_color(int32_t id, double red, double green, double blue);
/* How many mouse presses the other application's window `id` received; -1
 * for an id that is not such a window. Returns at once. */
int32_t vtos_window_clicks(int32_t id);

/* Capture.
 * Stream faults for vtos_fault:
 *   "stream.refuseOutput"  a stream refuses every output
 *   "stream.startError"    a start reports an error after `seconds` (0: at once)
 *   "stream.startSilent"   a start never answers (and the stream sends nothing)
 *   "stream.stopSilent"    a stop never answers (the stream still stops)
 *   "stream.updateSilent"  a content filter update never answers (the
 *                          stream still takes the filter)
 *   "stream.audio"         each frame comes with an audio sample
 *   "stream.invalid"       each frame comes with an invalid sample
 *   "stream.noImage"       each frame comes with a sample without an image
 *   "stream.stopByUser"    `seconds` after it is switched on (and while it
 *                          is still on) every running stream stops sending,
 *                          leaves "streams" and tells its delegate error
 *                          -3817, as when the person clicks "Stop sharing"
 *   "stream.stopBySystem"  the same with error -3821 (the system stopped it)
 *   "stream.idleFrames"    each interval without a change sends a sample of
 *                          frame status idle without an image
 *   "stream.blankFrames"   each interval without a change sends a sample of
 *                          frame status blank that still carries the last
 *                          frame's image (takes precedence over idle)
 * Every other sample has frame status complete. A stream whose display
 * goes stops and tells its delegate error -3815.
 * vtos_state_json "streams": one object per running capture: "displayID",
 * "width", "height", "bytesPerRow", "showsCursor", "queueDepth", "frames"
 * (sent), "dropped" (while the outputs held queue-depth samples),
 * "pixelBuffers" (the size of its pool), "inUse" (held by outputs) and
 * "excludedWindows" (the window ids, as vtos_windows_json gives them, that
 * its content filter leaves out, in the filter's order) and "idle" (true
 * while its render thread waits for the next change, having handled every
 * change so far: a change that sends nothing has been seen once it is idle
 * again), "statusSamples" (the idle and blank samples sent). "streamAnswers": the start and stop completion handlers run so
 * far, each counted once it returned. The shareable content lists the
 * displays and the windows (every window, or only those shown when asked
 * so); a filter leaves windows out, also of a running stream, whose frames
 * follow the new filter once its update answered. */

/* Moves the pointer to (x, y) in the global display space at once, without
 * an event (no tap sees it, no window is told); streams that show the cursor
 * send a new frame. Non-finite coordinates: nothing happens. Any thread; no
 * wait, no result. */
void vtos_cursor_move(double x, double y);

/* Serving the desktop over HTTP.
 *
 * vtos_serve("127.0.0.1:0") serves the desktop at that address ("host:port",
 * "[v6]:port"; port 0 picks a free one) in place of any server running, and
 * returns the port, or -1 with one line on stderr saying why. vtos_serve(NULL)
 * stops it and returns 0; so does process exit. Stopping waits for the
 * requests under way, each of which waits at most as its control API
 * function does (5 s). With VT_HEADLESS_SERVE=host:port set at start-up the
 * desktop serves from its start, writes "vtos: serving at port N" to stderr
 * and, with VT_HEADLESS_SERVE_PORT_FILE naming a file, N and a newline to
 * that file (written whole, then renamed into place).
 *
 * Only loopback addresses (127.0.0.0/8, ::1, localhost) are served unless
 * VT_HEADLESS_SERVE_TOKEN is set; with it set, every request must carry the
 * token ("Authorization: Bearer TOKEN" or "?token=TOKEN"), else it gets 401
 * and changes nothing. The token is never logged or echoed. Without a token,
 * a request whose Host header does not name a loopback address or localhost
 * gets 403 (a page of another site reaching the server through a name of its
 * own); with or without one, so does a request whose Origin header is not
 * the server's own (http:// and the Host header), and a POST whose body is
 * not application/json gets 415. So a page of another site open in the
 * person's browser can neither read the desktop nor act on it.
 *
 * What is served (no files):
 *   GET  /                     the live page (both views of every screen)
 *   GET  /api/state            the text of vtos_state_json
 *   GET  /api/windows          the text of vtos_windows_json
 *   GET  /api/screens/N/local.png, /api/screens/N/capture.png
 *                              one picture of a view (404: unknown screen)
 *   GET  /api/clicks/ID        {"result": vtos_window_clicks(ID)}
 *   GET  /api/info             {"inject": true while the library's injector is loaded}
 *   GET  /api/live             the live stream (server-sent events "screens",
 *                              "tiles" with the changed 256-pixel tiles as
 *                              JPEG, "state"); at most 4 at once (503). The
 *                              capture view (view 1) of a display is what
 *                              its running capture sends: without the
 *                              windows its filter leaves out; "state" lists
 *                              the displays with a running capture as
 *                              "capturing" and says whether the desktop's
 *                              loop runs as "running" (each when it changed)
 *   POST /api/mouse {"x","y","button"=0,"down"=false}   vtos_mouse
 *   POST /api/click {"x","y"}                           vtos_click
 *   POST /api/scroll {"amount","pixels"=false}          vtos_scroll
 *   POST /api/key {"keyCode","down"=true,"flags"=0}     vtos_key
 *   POST /api/press {"title"}                           vtos_press
 *   POST /api/configure (a configuration)               vtos_configure;
 *                              {"result": 0}, or 400 with the refusal's
 *                              line ("configuration refused: screens[0].scale:
 *                              9 is outside 0.5…4")
 *   POST /api/fault {"name","on"=true,"seconds"=0}      vtos_fault
 *   POST /api/inject/mouse {"x","y","button"=0,"down"=false,"wheel"=0},
 *   POST /api/inject/key {"keyCode","down"=true,"flags"=0}
 *                              the technician's input through the library's
 *                              vt_input_mouse and vt_input_key (409 while the
 *                              host has not loaded the library)
 * Each POST answers {"result": R}: the function's result, null for those
 * without one. A body that is not a JSON object, a member of the wrong type
 * or out of range, or a missing member gets 400 with one line saying which;
 * a body over 1 MiB 413, whether it comes with a length or in chunks. A
 * request line over 8 KiB gets 414; more than 100 header lines, or a head
 * (request line and headers) over 16 KiB, 431. A client that has not sent
 * its whole request 2 s after its connection was accepted is cut off (408),
 * however slowly it sends. Every answer closes its connection. The server
 * holds at most 128 connections (and never more than a quarter of the
 * descriptors the process may open, so that the host's own files always
 * open): at that cap a new connection closes the one that has waited
 * longest for its request. At most 12 requests are answered at once (live
 * streams included) and 32 more wait; past that, 503. */
int32_t vtos_serve(const char *address);

#ifdef __GNUC__
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* VTOS_H */
