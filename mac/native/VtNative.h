/*
 * VtNative.h: the C interface of libVtNative, the native layer of the
 * Veltrane remote-maintenance host.
 *
 * Conventions shared by every function:
 * - Text in (const char *): NUL-terminated UTF-8, never null, owned by the
 *   caller. It is decoded (each ill-formed sequence becomes U+FFFD) and copied
 *   before the call returns, also when the work is posted. A text shown in a
 *   label (the banner's, the consent name, every text of the panel, its copy
 *   text included) keeps its first 512 user-perceived characters, never cut
 *   inside one: no label shows more (the widest, the banner, is 700 points,
 *   and a visible character at 11 points is at least 2.4 points wide). Only
 *   what is kept is read, so a text of any length costs the same. The rows
 *   text keeps its first 28 rows, each label and value cut to 128 characters.
 *   The clipboard's text is taken whole, up to 2^31 - 1 bytes.
 * - Text out (char *): a fresh NUL-terminated UTF-8 copy owned by the caller,
 *   released with vt_free_string; null means there is no such text. A text
 *   holding a NUL character comes out cut at it.
 * - Flags are true when nonzero; yes/no results are exactly 1 or 0; failures
 *   are small negative codes (named by the VT_ constants below).
 *   Out-parameters may be NULL and are then not written; the library keeps
 *   no reference to them. A buffer holds at least the `capacity` passed.
 * - Threads: vt_app_prepare and vt_runloop_run run on the main thread (the
 *   process's initial thread); every other function may be called from any
 *   thread, also from several at once, except the three injector functions
 *   (vt_input_mouse, vt_input_key, vt_input_reset), which the host calls from
 *   one thread at a time.
 * - "Posted" means the work is queued on the main queue and the call returns
 *   at once, with no wait; the main queue runs only while vt_runloop_run
 *   runs, one item at a time in the order of posting, so work posted before
 *   the loop runs waits for it.
 * - "Caller's thread" means the whole work is done before the call returns.
 *   "Longest wait" is how long a call can hold its caller, not counting a
 *   wait for a lock that another caller holds.
 * - Nothing is thrown across this interface and nothing is shown on failure;
 *   a function without a result cannot fail visibly.
 * - Every function's comment ends with the same fields: Result, Errors,
 *   Pointers (which may be NULL, buffer sizes, who frees), Thread and
 *   Longest wait.
 */
#ifndef VT_NATIVE_H
#define VT_NATIVE_H

#include <stdint.h>

/* The library's version (major.minor.patch); the major number is the one in
 * the SONAME, libVtNative.so.0. */
#define VT_VERSION_MAJOR 0
#define VT_VERSION_MINOR 2
#define VT_VERSION_PATCH 0

#if defined(VT_BUILDING_LIBRARY)
#define VT_EXPORT __attribute__((visibility("default")))
#else
#define VT_EXPORT
#endif

#ifdef __cplusplus
#define VT_NOEXCEPT noexcept
extern "C" {
#else
#define VT_NOEXCEPT
#endif

/* ---- Constants ---------------------------------------------------------- */

/* Results of vt_screen_geometry. */
#define VT_SCREEN_OK 0
#define VT_SCREEN_NONE (-1) /* no display is known, even after a refresh */

/* Results of vt_capture_start. */
#define VT_CAPTURE_OK 0
#define VT_CAPTURE_NO_DISPLAY (-1)      /* no display is known, even after a refresh */
#define VT_CAPTURE_OUTPUT_REFUSED (-2)  /* the stream would not take the library as its output */
#define VT_CAPTURE_START_FAILED (-3)    /* the stream reported an error on starting */

/* Results of vt_capture_frame. */
#define VT_FRAME_NEW 1         /* a new frame was copied */
#define VT_FRAME_UNCHANGED 0   /* nothing newer than the last frame copied */
#define VT_FRAME_TOO_SMALL (-1) /* the buffer is smaller than the frame (size written) */
#define VT_FRAME_NONE (-2)     /* no capture, or no frame yet */

/* Results of vt_capture_stop_reason. */
#define VT_CAPTURE_RUNNING 0           /* running, stopped by the host, or no capture */
#define VT_CAPTURE_USER_STOPPED 1      /* the person at the machine stopped sharing */
#define VT_CAPTURE_SYSTEM_STOPPED 2    /* the system stopped the capture */
#define VT_CAPTURE_DISPLAY_GONE 3      /* the display went away */
#define VT_CAPTURE_PERMISSION_GONE 4   /* the screen-recording permission was withdrawn */

/* Results of vt_input_lock_state. */
#define VT_LOCK_OFF 0            /* the lock is not asked on */
#define VT_LOCK_HELD 1           /* local keyboard and pointer are held */
#define VT_LOCK_POINTER_ONLY 2   /* secure event input is on: the local keyboard passes */
#define VT_LOCK_NOT_HOLDING (-1) /* asked on, but no tap holds (none could be made, or trust was withdrawn) */

/* Results of vt_clipboard_set. */
#define VT_CLIPBOARD_OK 0
#define VT_CLIPBOARD_REFUSED (-1)

/* Results of vt_clipboard_access. */
#define VT_CLIPBOARD_ACCESS_SILENT 0 /* reads are silent */
#define VT_CLIPBOARD_ACCESS_ASKS 1   /* each read asks the person at the machine */
#define VT_CLIPBOARD_ACCESS_DENIED 2 /* reads are denied */

/* vt_console_uid when nobody is logged in at the console. */
#define VT_CONSOLE_NOBODY (-1)

/* Results of vt_consent_ask. */
#define VT_CONSENT_ALLOWED 2
#define VT_CONSENT_REFUSED 3    /* also the caller's own wait running out */
#define VT_CONSENT_UNANSWERED 4 /* no answer within `seconds` */

/* Status colours of vt_panel_set_status; any other value shows amber too. */
#define VT_STATUS_AMBER 0
#define VT_STATUS_GREEN 1
#define VT_STATUS_BLUE 2
#define VT_STATUS_RED 3

/* Mouse buttons of vt_input_mouse; any other nonzero value acts as left. */
#define VT_BUTTON_NONE 0
#define VT_BUTTON_LEFT 1
#define VT_BUTTON_RIGHT 2
#define VT_BUTTON_MIDDLE 3

/* vt_input_mouse's `wheel` is in 1/120 of a notch: this much scrolls one line. */
#define VT_WHEEL_LINE 120

/* The user-data field of every event the library injects ("VTNJ"); the input
 * lock lets through the events that carry it. */
#define VT_INJECTED_EVENT_TAG 0x56544E4A

/* Modifier-flag bits of vt_input_key's `flags` (the event flags of the
 * platform's event services). */
#define VT_FLAG_CAPS_LOCK 0x00010000
#define VT_FLAG_SHIFT 0x00020000
#define VT_FLAG_CONTROL 0x00040000
#define VT_FLAG_OPTION 0x00080000
#define VT_FLAG_COMMAND 0x00100000
#define VT_FLAG_NUMERIC_PAD 0x00200000
#define VT_FLAG_HELP 0x00400000
#define VT_FLAG_FUNCTION 0x00800000

/* Virtual key codes of vt_input_key. They name positions on the keyboard;
 * the letter names are those of the ANSI (US) layout. */
#define VT_KEY_A 0
#define VT_KEY_S 1
#define VT_KEY_D 2
#define VT_KEY_F 3
#define VT_KEY_H 4
#define VT_KEY_G 5
#define VT_KEY_Z 6
#define VT_KEY_X 7
#define VT_KEY_C 8
#define VT_KEY_V 9
#define VT_KEY_B 11
#define VT_KEY_Q 12
#define VT_KEY_W 13
#define VT_KEY_E 14
#define VT_KEY_R 15
#define VT_KEY_Y 16
#define VT_KEY_T 17
#define VT_KEY_1 18
#define VT_KEY_2 19
#define VT_KEY_3 20
#define VT_KEY_4 21
#define VT_KEY_6 22
#define VT_KEY_5 23
#define VT_KEY_EQUAL 24
#define VT_KEY_9 25
#define VT_KEY_7 26
#define VT_KEY_MINUS 27
#define VT_KEY_8 28
#define VT_KEY_0 29
#define VT_KEY_RIGHT_BRACKET 30
#define VT_KEY_O 31
#define VT_KEY_U 32
#define VT_KEY_LEFT_BRACKET 33
#define VT_KEY_I 34
#define VT_KEY_P 35
#define VT_KEY_RETURN 36
#define VT_KEY_L 37
#define VT_KEY_J 38
#define VT_KEY_QUOTE 39
#define VT_KEY_K 40
#define VT_KEY_SEMICOLON 41
#define VT_KEY_BACKSLASH 42
#define VT_KEY_COMMA 43
#define VT_KEY_SLASH 44
#define VT_KEY_N 45
#define VT_KEY_M 46
#define VT_KEY_PERIOD 47
#define VT_KEY_TAB 48
#define VT_KEY_SPACE 49
#define VT_KEY_GRAVE 50
#define VT_KEY_DELETE 51 /* backspace */
#define VT_KEY_ESCAPE 53
#define VT_KEY_RIGHT_COMMAND 54
#define VT_KEY_COMMAND 55
#define VT_KEY_SHIFT 56
#define VT_KEY_CAPS_LOCK 57
#define VT_KEY_OPTION 58
#define VT_KEY_CONTROL 59
#define VT_KEY_RIGHT_SHIFT 60
#define VT_KEY_RIGHT_OPTION 61
#define VT_KEY_RIGHT_CONTROL 62
#define VT_KEY_FUNCTION 63
#define VT_KEY_KEYPAD_ENTER 76
#define VT_KEY_F5 96
#define VT_KEY_F6 97
#define VT_KEY_F7 98
#define VT_KEY_F3 99
#define VT_KEY_F8 100
#define VT_KEY_F9 101
#define VT_KEY_F11 103
#define VT_KEY_F10 109
#define VT_KEY_F12 111
#define VT_KEY_HELP 114
#define VT_KEY_HOME 115
#define VT_KEY_PAGE_UP 116
#define VT_KEY_FORWARD_DELETE 117
#define VT_KEY_F4 118
#define VT_KEY_END 119
#define VT_KEY_F2 120
#define VT_KEY_PAGE_DOWN 121
#define VT_KEY_F1 122
#define VT_KEY_LEFT_ARROW 123
#define VT_KEY_RIGHT_ARROW 124
#define VT_KEY_DOWN_ARROW 125
#define VT_KEY_UP_ARROW 126

/* ---- Screens ------------------------------------------------------------ */

/* vt_screen_refresh: asks the capture framework for the capturable displays
 * and, when it names at least one, replaces the registry (main display first,
 * then left to right, then top to bottom).
 * Result:       none.
 * Errors:       none visible: a failed, empty or late answer keeps the old list.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: 5 s.
 */
VT_EXPORT void vt_screen_refresh(void) VT_NOEXCEPT;

/* vt_screen_count: the number of displays in the registry, refreshing first
 * when it is empty.
 * Result:       the count; 0 when no display can be learned (each such call
 *               tries again).
 * Errors:       none beyond the 0.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: 5 s, only while the registry is empty.
 */
VT_EXPORT int32_t vt_screen_count(void) VT_NOEXCEPT;

/* vt_screen_geometry: the geometry of display `index`, refreshing first when
 * the registry is empty. Any index outside the registry (negative or too
 * large) selects display 0. Writes the origin and size in points in the
 * global display space (origin top-left of the main display, y down), the
 * size in pixels, and scale = pixelWidth / width (1.0 when width is 0).
 * Result:       VT_SCREEN_OK (0).
 * Errors:       VT_SCREEN_NONE (-1): no display is known, even after a
 *               refresh; nothing is written.
 * Pointers:     each out-pointer may be NULL and is then not written; the
 *               library keeps none of them.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: 5 s, only while the registry is empty.
 */
VT_EXPORT int32_t vt_screen_geometry(int32_t index, double *x, double *y, double *width, double *height,
                                     int32_t *pixelWidth, int32_t *pixelHeight, double *scale) VT_NOEXCEPT;

/* ---- Capture ------------------------------------------------------------ */

/* vt_capture_start: starts capturing display `display` (an index, selected
 * as by vt_screen_geometry: a wild index selects display 0), with the pointer
 * drawn into the frames when showCursor is nonzero, and makes it the current
 * capture in place of the one before. Writes the display's pixel size, the
 * frame size, to *width and *height on every result but -1. The capture a
 * start replaces lets go of its frames at once and is stopped without a wait,
 * so replacing often holds no more than one capture does.
 * Result:       VT_CAPTURE_OK (0): running, also when the start did not
 *               answer within 5 s (the frames may then never come).
 * Errors:       VT_CAPTURE_NO_DISPLAY (-1): no display is known, even after a
 *               refresh (nothing written); VT_CAPTURE_OUTPUT_REFUSED (-2):
 *               the stream would not take the library as its output;
 *               VT_CAPTURE_START_FAILED (-3): the stream reported an error on
 *               starting ("vt_capture start error: ..." goes to the system
 *               log). On a failure the capture that was running, if any,
 *               stays current.
 * Pointers:     width and height may be NULL and are then not written.
 * Thread:       any; runs on the caller's thread. A vt_capture_frame or
 *               vt_capture_stop on another thread waits for a start in
 *               progress.
 * Longest wait: 5 s registry refresh (only while the registry is empty) plus
 *               5 s stream start.
 */
VT_EXPORT int32_t vt_capture_start(int32_t display, int32_t showCursor, int32_t *width, int32_t *height) VT_NOEXCEPT;

/* vt_capture_frame: copies the latest frame, when newer than the last one
 * copied, into buffer as tightly packed BGRA rows, top row first (width *
 * height * 4 bytes; the bytes after them are not touched). Writes the frame
 * size to *width and *height whenever a frame exists (also for results 0 and
 * -1). To learn the size before the first copy, call it with a NULL buffer.
 * Result:       VT_FRAME_NEW (1): a new frame was copied; VT_FRAME_UNCHANGED
 *               (0): nothing newer, nothing copied.
 * Errors:       VT_FRAME_TOO_SMALL (-1): `capacity` is smaller than the
 *               frame, or buffer is NULL (the frame stays unconsumed; the
 *               size written tells the buffer needed); VT_FRAME_NONE (-2): no
 *               capture, or no frame yet (nothing written).
 * Pointers:     buffer may be NULL (answered as too small); otherwise it
 *               holds at least `capacity` writable bytes. width and height
 *               may be NULL and are then not written.
 * Thread:       any; runs on the caller's thread, with no allocation.
 * Longest wait: none (it waits only while a vt_capture_start on another
 *               thread holds the capture).
 */
VT_EXPORT int32_t vt_capture_frame(uint8_t *buffer, int32_t capacity, int32_t *width, int32_t *height) VT_NOEXCEPT;

/* vt_capture_stop: stops the current capture, if any; afterwards
 * vt_capture_frame gives VT_FRAME_NONE.
 * Result:       none.
 * Errors:       none visible; a stop that does not answer in time still
 *               retires the capture.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: 3 s for the stream to stop (none without a capture).
 */
VT_EXPORT void vt_capture_stop(void) VT_NOEXCEPT;

/* vt_capture_stop_reason: why the current capture stopped by itself. A
 * capture can end without the host: the person clicks "Stop sharing", the
 * system stops it, its display goes, the permission is withdrawn. The
 * library then lets go of the capture's frames (vt_capture_frame gives
 * VT_FRAME_NONE), writes one line naming the error to the system log
 * ("vt_capture stopped: ...") and never restarts the capture by itself:
 * poll this while vt_capture_frame gives VT_FRAME_NONE, and end the session
 * or call vt_capture_start again. vt_capture_start and vt_capture_stop reset
 * it to 0.
 * Result:       VT_CAPTURE_RUNNING (0), VT_CAPTURE_USER_STOPPED (1),
 *               VT_CAPTURE_SYSTEM_STOPPED (2), VT_CAPTURE_DISPLAY_GONE (3),
 *               VT_CAPTURE_PERMISSION_GONE (4).
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: none (it waits only while a vt_capture_start on another
 *               thread holds the capture).
 */
VT_EXPORT int32_t vt_capture_stop_reason(void) VT_NOEXCEPT;

/* ---- Input -------------------------------------------------------------- */

/* vt_input_mouse: injects the technician's pointer action at (x, y) in the
 * global display space (points, origin top-left of the main display, y
 * down): always a move there (a drag of a held button while one is held),
 * then, when wheel is nonzero, a scroll of wheel / VT_WHEEL_LINE lines
 * (truncated toward zero: a scroll of 0 lines for -119..119), then, when
 * button is nonzero, a press (down nonzero) or release of `button`
 * (VT_BUTTON_LEFT, _RIGHT, _MIDDLE; any other nonzero value left) with click
 * state 1. Every injected event carries VT_INJECTED_EVENT_TAG.
 * Result:       none.
 * Errors:       none visible; non-finite x or y: nothing is posted and
 *               nothing changes; without post-event access (see
 *               vt_input_inject_ok) nothing is posted and no button is taken
 *               as pressed.
 * Pointers:     none.
 * Thread:       any, one thread at a time together with vt_input_key and
 *               vt_input_reset; runs on the caller's thread.
 * Longest wait: none of its own; while the system's event queue is full,
 *               each event waits for room as the system lets it.
 */
VT_EXPORT void vt_input_mouse(double x, double y, int32_t button, int32_t down, int32_t wheel) VT_NOEXCEPT;

/* vt_input_key: injects a key down (down nonzero) or up of virtual key code
 * `keyCode` (VT_KEY_...); `flags` (VT_FLAG_... bits) replace the event's
 * modifier flags entirely. The modifier keys (VT_KEY_RIGHT_COMMAND to
 * VT_KEY_FUNCTION) make a flags-changed event.
 * Result:       none.
 * Errors:       none visible; a keyCode outside 0..65535 is ignored (nothing
 *               is posted).
 * Pointers:     none.
 * Thread:       any, one thread at a time together with vt_input_mouse and
 *               vt_input_reset; runs on the caller's thread.
 * Longest wait: none of its own; while the system's event queue is full,
 *               each event waits for room as the system lets it.
 */
VT_EXPORT void vt_input_key(int32_t keyCode, int32_t down, uint64_t flags) VT_NOEXCEPT;

/* vt_input_reset: releases every button that the injector holds down, at the
 * position of the latest vt_input_mouse; with none held it posts nothing.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     none.
 * Thread:       any, one thread at a time together with vt_input_mouse and
 *               vt_input_key; runs on the caller's thread.
 * Longest wait: none of its own; while the system's event queue is full,
 *               each event waits for room as the system lets it.
 */
VT_EXPORT void vt_input_reset(void) VT_NOEXCEPT;

/* vt_input_lock: locks out (on nonzero) or lets back in the local keyboard
 * and mouse: while locked, every keyboard, mouse and scroll event that does
 * not carry VT_INJECTED_EVENT_TAG is dropped before it reaches a window;
 * injected events pass. Locking twice keeps one lock.
 * Result:       none.
 * Errors:       none visible: a lock that cannot be installed stays off
 *               (see vt_input_lock_available and vt_input_lock_state). When
 *               the system disables the lock's tap for a timeout it is
 *               enabled again only while the process is trusted; otherwise
 *               the tap is removed (one log line) and vt_input_lock_state
 *               gives VT_LOCK_NOT_HOLDING.
 * Pointers:     none.
 * Thread:       any; posted to the main queue, calls take effect in order
 *               once the event loop runs.
 * Longest wait: none.
 */
VT_EXPORT void vt_input_lock(int32_t on) VT_NOEXCEPT;

/* vt_input_lock_available: whether the input lock can be installed (the
 * process is trusted for accessibility), whether or not the lock is on.
 * Never prompts.
 * Result:       1 available, else 0.
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_input_lock_available(void) VT_NOEXCEPT;

/* vt_input_lock_state: what the input lock holds now. The system can keep a
 * lock from holding: while secure event input is on (a focused password
 * field, a secure terminal) no tap sees key events, so the local keyboard
 * passes; once accessibility trust is withdrawn the tap is removed (see
 * vt_input_lock). Each call asks the system again. One line goes to the
 * system log when a held lock enters or leaves pointer-only
 * ("vt_input_lock: secure event input is on: ..." / "... off: ...").
 * Result:       VT_LOCK_OFF (0): not asked on; VT_LOCK_HELD (1): keyboard
 *               and pointer held; VT_LOCK_POINTER_ONLY (2): only the pointer
 *               is held, the local keyboard passes.
 * Errors:       VT_LOCK_NOT_HOLDING (-1): asked on but holding nothing (no
 *               tap could be made, or trust was withdrawn).
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread. vt_input_lock takes effect
 *               once the event loop has run it.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_input_lock_state(void) VT_NOEXCEPT;

/* vt_input_inject_ok: whether the technician's input can be injected (the
 * process may post events). Without that permission the system drops posted
 * events without a word: while this is 0, vt_input_mouse, vt_input_key and
 * vt_input_reset post nothing and take no button as pressed. Each call asks
 * the system again; one line goes to the system log at every change
 * ("vt_input: no post-event access: ..." / "... granted: ..."). Never
 * prompts.
 * Result:       1 allowed, else 0.
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_input_inject_ok(void) VT_NOEXCEPT;

/* ---- Permissions -------------------------------------------------------- */

/* Each call asks the system again; nothing is kept between calls. */

/* vt_screen_recording_ok: whether the process may record the screen. Never
 * prompts.
 * Result:       1 allowed, else 0.
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_screen_recording_ok(void) VT_NOEXCEPT;

/* vt_screen_recording_request: asks the system to request the
 * screen-recording permission from the user.
 * Result:       the system's answer: 1 granted, else 0.
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_screen_recording_request(void) VT_NOEXCEPT;

/* vt_accessibility_ok: whether the process is trusted for accessibility.
 * Never prompts.
 * Result:       1 trusted, else 0.
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_accessibility_ok(void) VT_NOEXCEPT;

/* vt_accessibility_prompt: asks the system to prompt the user for
 * accessibility trust; read the outcome later with vt_accessibility_ok.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread.
 * Longest wait: none.
 */
VT_EXPORT void vt_accessibility_prompt(void) VT_NOEXCEPT;

/* ---- Clipboard ---------------------------------------------------------- */

/* vt_clipboard_changecount: the general pasteboard's change count, which
 * grows with every change of ownership (each vt_clipboard_set, each copy in
 * another application); read it right after vt_clipboard_set to recognise
 * your own write.
 * Result:       the change count.
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread, no lock.
 * Longest wait: none.
 */
VT_EXPORT int64_t vt_clipboard_changecount(void) VT_NOEXCEPT;

/* vt_clipboard_get: the pasteboard's plain text. It reads only when the
 * pasteboard says plain text is present (asking which types are present
 * never prompts); the read itself may ask the person at the machine (see
 * vt_clipboard_access).
 * Result:       a new text.
 * Errors:       NULL when the pasteboard holds no plain text (only an image,
 *               or nothing), or when the system denied the read: the first
 *               denial after a read that was not denied writes one line to
 *               the system log ("vt_clipboard_get: the system denied ...").
 * Pointers:     the text returned is the caller's; release it with
 *               vt_free_string.
 * Thread:       any; runs on the caller's thread, no lock.
 * Longest wait: none.
 */
VT_EXPORT char *vt_clipboard_get(void) VT_NOEXCEPT;

/* vt_clipboard_set: replaces the pasteboard's contents by `text`: it clears
 * the pasteboard, taking it over (change count + 1), then writes the text.
 * An empty text stores an empty plain text.
 * Result:       VT_CLIPBOARD_OK (0).
 * Errors:       VT_CLIPBOARD_REFUSED (-1): the pasteboard refused the text;
 *               it is left empty then (change count + 1 only). Also -1 for a
 *               text longer than 2^31 - 1 bytes, which is never taken cut
 *               short: the pasteboard is left as it was then.
 * Pointers:     text is copied before the call returns.
 * Thread:       any; runs on the caller's thread, no lock.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_clipboard_set(const char *text) VT_NOEXCEPT;

/* vt_clipboard_access: how the system treats the library's reads of the
 * pasteboard (vt_clipboard_get). Asks nothing and never prompts.
 * Result:       VT_CLIPBOARD_ACCESS_SILENT (0): reads are silent;
 *               VT_CLIPBOARD_ACCESS_ASKS (1): each read asks the person at
 *               the machine, so do not poll; VT_CLIPBOARD_ACCESS_DENIED (2):
 *               reads are denied.
 * Errors:       none.
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread, no lock.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_clipboard_access(void) VT_NOEXCEPT;

/* ---- Console user ------------------------------------------------------- */

/* vt_console_uid: the uid of the user at the console. Nobody is logged in
 * when the system names no user, an empty name, or exactly "loginwindow"
 * (the login window shows; the comparison is case-sensitive).
 * Result:       the uid.
 * Errors:       VT_CONSOLE_NOBODY (-1): nobody is logged in; also for a uid
 *               above 2147483647, which does not fit the result (while
 *               vt_console_username still names the user).
 * Pointers:     none.
 * Thread:       any; runs on the caller's thread, no lock. It asks the system
 *               separately from vt_console_username: while users switch,
 *               the two may disagree.
 * Longest wait: none.
 */
VT_EXPORT int32_t vt_console_uid(void) VT_NOEXCEPT;

/* vt_console_username: the short name of the user at the console.
 * Result:       a new text.
 * Errors:       NULL when nobody is logged in (as for vt_console_uid).
 * Pointers:     the text returned is the caller's; release it with
 *               vt_free_string.
 * Thread:       any; runs on the caller's thread, no lock.
 * Longest wait: none.
 */
VT_EXPORT char *vt_console_username(void) VT_NOEXCEPT;

/* ---- Privacy screen ----------------------------------------------------- */

/* vt_wallpaper_hide: replaces every screen's desktop picture by a flat dark
 * picture (on nonzero), or puts the saved pictures back (0). The dark picture
 * is "vt-wallpaper-solid.png" and the replaced pictures are recorded, before
 * any screen changes, in "wallpaper-restore.json" (replaced atomically), both
 * in ~/Library/Application Support/VeltraneHost/, so that a later process
 * can put them back after a crash (vt_wallpaper_repair). Screens attached
 * later, or detached at restore time, keep their records there until a
 * restore finds them attached.
 * Result:       none.
 * Errors:       none returned. A hide that can neither save its records nor
 *               make or read the dark picture (a full disk, no file
 *               descriptor left) changes no screen and writes one line
 *               "vt_wallpaper: hide: ..." to the system log. A restore file
 *               that cannot be used (not a regular file, over 1 MB, not a
 *               JSON object of paths) is never applied: it is reported in
 *               one log line and moved aside to
 *               "wallpaper-restore.json.unusable".
 * Pointers:     none.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_wallpaper_hide(int32_t on) VT_NOEXCEPT;

/* vt_wallpaper_repair: puts back desktop pictures that an earlier process
 * left hidden: the same restore as vt_wallpaper_hide(0), from the records in
 * the restore file, for the screens attached then. The library never does
 * this on its own; call it at start-up.
 * Result:       none.
 * Errors:       none returned; an unusable restore file as for
 *               vt_wallpaper_hide (reported once, moved aside). The file is
 *               opened without waiting, so a FIFO in its place never holds
 *               the main thread.
 * Pointers:     none.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_wallpaper_repair(void) VT_NOEXCEPT;

/* vt_blank: covers every attached screen (on nonzero) with a window that
 * shows a dark backdrop, the logo and the fixed notice "Dieser Bildschirm
 * ist gerade für die Fernwartung gesperrt.", or removes the covers (0).
 * Screen capture does not see the covers and clicks pass through them.
 * Blanking twice keeps one cover per screen; screens attached while blanked
 * stay uncovered until the next unblanking and blanking.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     none.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_blank(int32_t on) VT_NOEXCEPT;

/* ---- Consent and notices ------------------------------------------------ */

/* vt_consent_ask: asks the local user, in a dialog, whether technician
 * `name` may connect, and waits for the answer. The dialog is titled
 * "Veltrane — Fernwartung" and shows the headline "<name> möchte sich auf
 * diesen Mac aufschalten", the body "Erlauben Sie die Fernwartung? Ohne Ihre
 * Antwort wird der Zugriff nach Ablauf der Frist automatisch abgelehnt." and
 * the buttons "Zulassen" (allow) and "Ablehnen" (refuse; also the Escape key).
 * `seconds` is the dialog's deadline. With `seconds` <= 0 the deadline has
 * passed when the dialog comes up: it closes at once with
 * VT_CONSENT_UNANSWERED, or, with `seconds` <= -2, the call returns
 * VT_CONSENT_REFUSED at once.
 * Result:       VT_CONSENT_ALLOWED (2), VT_CONSENT_REFUSED (3) or
 *               VT_CONSENT_UNANSWERED (4, no answer within `seconds`).
 * Errors:       no failure code: when the dialog has not answered `seconds`
 *               + 2 s after the call (the main thread busy, or no event loop
 *               running), the call returns VT_CONSENT_REFUSED and the dialog
 *               closes once the main queue runs.
 * Pointers:     name is copied before the call returns.
 * Thread:       a thread of the host's own while vt_runloop_run runs; posts
 *               the dialog and waits. On the main thread it returns
 *               VT_CONSENT_REFUSED at once.
 * Longest wait: `seconds` + 2 s.
 */
VT_EXPORT int32_t vt_consent_ask(const char *name, int32_t seconds) VT_NOEXCEPT;

/* vt_banner_show: shows the one-line notice banner near the top of the main
 * screen with `text`, or changes its text when it is shown. Clicks pass
 * through it.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     text is copied before the call returns.
 * Thread:       any; the text is copied on the caller's thread, the window
 *               work posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_banner_show(const char *text) VT_NOEXCEPT;

/* vt_banner_hide: hides the notice banner, if shown.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     none.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_banner_hide(void) VT_NOEXCEPT;

/* ---- Host panel --------------------------------------------------------- */

/* vt_panel_show: shows the host's main window in its standard layout: title
 * and company beside the logo; bigLabel/bigValue (the ID) and
 * subLabel/subValue (the one-time password; empty leaves it out); a copy
 * button labelled copyLabel that puts copyText on the pasteboard; a rows card
 * titled rowsTitle (empty leaves it out, vt_panel_set_rows fills it); the
 * footer; the LAN/ONLINE switch when hasToggle (starting on ONLINE when
 * toggleOnline); the options button when hasOptions; the refresh button when
 * onRefresh is not NULL and subValue is not empty. The window's close button
 * calls onQuit and the window stays open. Each call builds a new window in
 * place of the one before. Callbacks are called on the main thread and may
 * call vt_runloop_stop; onToggle gets 1 for ONLINE, 0 for LAN.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     texts are copied before the call returns. Any callback may be
 *               NULL and is then never called; the callbacks of the latest
 *               show are the ones called, so keep them callable until the
 *               next show (or the end of the process).
 * Thread:       any; texts copied and callbacks stored on the caller's
 *               thread, window work posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_panel_show(const char *title, const char *company, const char *bigLabel, const char *bigValue,
                             const char *subLabel, const char *subValue, const char *copyLabel,
                             const char *copyText, const char *rowsTitle, const char *footer, int32_t hasToggle,
                             int32_t toggleOnline, int32_t hasOptions, void (*onQuit)(void),
                             void (*onToggle)(int32_t), void (*onOptions)(void), void (*onRefresh)(void)) VT_NOEXCEPT;

/* vt_panel_show_go: shows the host's main window in its guided layout (fixed
 * size): title and company, the instruction line, the ID and password cards,
 * the copy button, a permissions button labelled permsLabel (opens the
 * system's screen-recording settings), a quit button labelled quitLabel and
 * the footer. The quit button and the close button call onQuit; the refresh
 * button is there only when onRefresh is not NULL. Callbacks as for
 * vt_panel_show.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     texts are copied before the call returns; either callback may
 *               be NULL (never called); keep them callable as for
 *               vt_panel_show.
 * Thread:       any; texts copied and callbacks stored on the caller's
 *               thread, window work posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_panel_show_go(const char *title, const char *company, const char *instruction,
                                const char *idLabel, const char *idValue, const char *pwLabel,
                                const char *pwValue, const char *copyLabel, const char *copyText,
                                const char *permsLabel, const char *quitLabel, const char *footer,
                                void (*onQuit)(void), void (*onRefresh)(void)) VT_NOEXCEPT;

/* vt_panel_set_toggle: selects ONLINE (nonzero) or LAN in the panel's
 * switch, if it has one, without calling onToggle.
 * Result:       none.
 * Errors:       none visible; without a switch nothing changes.
 * Pointers:     none.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_panel_set_toggle(int32_t online) VT_NOEXCEPT;

/* vt_panel_set_password: shows `text` as the panel's one-time password: in
 * the standard layout when it shows subValue, in the guided layout only when
 * it has a refresh button; otherwise the text is dropped.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     text is copied before the call returns.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_panel_set_password(const char *text) VT_NOEXCEPT;

/* vt_panel_set_copytext: sets the text that the panel's copy button puts on
 * the pasteboard.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     text is copied before the call returns.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_panel_set_copytext(const char *text) VT_NOEXCEPT;

/* vt_panel_set_status: shows `text` as the status line, with the status dot,
 * in the colour of `status` (VT_STATUS_GREEN, _BLUE, _RED; any other value
 * amber).
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     text is copied before the call returns.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_panel_set_status(const char *text, int32_t status) VT_NOEXCEPT;

/* vt_panel_set_rows: refills the rows card of the standard layout (without
 * one, the text is dropped): rows separated by line feeds, label and value by
 * the first tab; an empty text empties it. The first 28 rows are shown (each
 * at least 4 points high), each label and value cut to 128 characters.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     text is copied before the call returns.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_panel_set_rows(const char *text) VT_NOEXCEPT;

/* ---- Application and run loop ------------------------------------------- */

/* vt_app_prepare: creates the application object if there is none and sets
 * the accessory activation policy (no Dock icon; windows may still be
 * shown). Call it before anything is shown.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     none.
 * Thread:       the main thread (the process's initial thread) only.
 * Longest wait: none.
 */
VT_EXPORT void vt_app_prepare(void) VT_NOEXCEPT;

/* vt_runloop_run: does what vt_app_prepare does, then runs the
 * application's event loop, which serves window events and the main queue,
 * until vt_runloop_stop. It may be run again afterwards.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     none.
 * Thread:       the main thread only.
 * Longest wait: until vt_runloop_stop.
 */
VT_EXPORT void vt_runloop_run(void) VT_NOEXCEPT;

/* vt_runloop_stop: ends the event loop after the work posted before it; also
 * from a panel callback. A stop made before vt_runloop_run ends the loop as
 * soon as it serves the main queue.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     none.
 * Thread:       any; posted to the main queue.
 * Longest wait: none.
 */
VT_EXPORT void vt_runloop_stop(void) VT_NOEXCEPT;

/* ---- Strings ------------------------------------------------------------ */

/* vt_free_string: releases a text that the library returned
 * (vt_clipboard_get, vt_console_username) with the C allocator's free.
 * Result:       none.
 * Errors:       none visible.
 * Pointers:     s may be NULL (nothing happens); otherwise a text the library
 *               returned, passed once.
 * Thread:       any.
 * Longest wait: none.
 */
VT_EXPORT void vt_free_string(char *s) VT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VT_NATIVE_H */
