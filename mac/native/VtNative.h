/*
 * VtNative.h: the C interface of libVtNative, the native layer of the
 * Veltrane remote-maintenance host.
 *
 * Conventions shared by every function:
 * - Text in (const char *): NUL-terminated UTF-8, never null, owned by the
 *   caller. It is decoded (each ill-formed sequence becomes U+FFFD) and copied
 *   before the call returns, also when the work is posted.
 * - Text out (char *): a fresh NUL-terminated UTF-8 copy owned by the caller,
 *   released with vt_free_string; null means there is no such text. A text
 *   holding a NUL character comes out cut at it.
 * - Flags are true when nonzero; yes/no results are exactly 1 or 0; failures
 *   are small negative codes. Out-parameters point to writable storage; the
 *   library keeps no reference to them.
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
 */
#ifndef VT_NATIVE_H
#define VT_NATIVE_H

#include <stdint.h>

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

/* ---- Screens ------------------------------------------------------------ */

/* Asks the capture framework for the capturable displays and, when it names at
 * least one, replaces the registry (main display first, then left to right,
 * then top to bottom). A failed, empty or late answer keeps the old list.
 * Caller's thread; longest wait 5 s. */
VT_EXPORT void vt_screen_refresh(void) VT_NOEXCEPT;

/* Returns the number of displays in the registry, refreshing first when it is
 * empty; 0 when no display can be learned (each such call tries again).
 * Caller's thread; longest wait 5 s (only while the registry is empty). */
VT_EXPORT int32_t vt_screen_count(void) VT_NOEXCEPT;

/* Geometry of display `index` (any index outside the registry selects entry
 * 0), refreshing first when the registry is empty: origin and size in points
 * in the global display space (origin top-left of the main display, y down),
 * size in pixels, and scale = pixelWidth / width (1.0 when width is 0).
 * Returns 0; -1 when no display is known even after a refresh (nothing is
 * written then). Caller's thread; longest wait 5 s (only while the registry
 * is empty). */
VT_EXPORT int32_t vt_screen_geometry(int32_t index, double *x, double *y, double *width, double *height,
                                     int32_t *pixelWidth, int32_t *pixelHeight, double *scale) VT_NOEXCEPT;

/* ---- Capture ------------------------------------------------------------ */

/* Starts capturing display `display` (an index, selected as by
 * vt_screen_geometry), with the pointer drawn into the frames when showCursor
 * is nonzero, and makes it the current capture in place of the one before.
 * Writes the display's pixel size, the frame size, to *width and *height on
 * every result but -1.
 * Returns 0: running (also when the start did not answer within 5 s; the
 * frames may then never come). Fails with -1: no display is known, even
 * after a refresh (nothing written); -2: the stream would not take the
 * library as its output; -3: the stream reported an error on starting
 * ("vt_capture start error: ..." goes to the system log). On a failure the
 * capture that was running, if any, stays current.
 * The capture a start replaces lets go of its frames at once and is stopped
 * without a wait, so replacing often holds no more than one capture does.
 * Caller's thread; longest wait 5 s registry refresh (only while the
 * registry is empty) plus 5 s stream start. A vt_capture_frame or
 * vt_capture_stop on another thread waits for a start in progress. */
VT_EXPORT int32_t vt_capture_start(int32_t display, int32_t showCursor, int32_t *width, int32_t *height) VT_NOEXCEPT;

/* Copies the latest frame, when newer than the last one copied, into buffer
 * as tightly packed BGRA rows, top row first (width * height * 4 bytes; the
 * bytes after them are not touched). Writes the frame size to *width and
 * *height whenever a frame exists (also for results 0 and -1).
 * Returns 1: a new frame was copied; 0: nothing newer, nothing copied.
 * Fails with -1: `capacity` is smaller than the frame (the frame stays
 * unconsumed; the size written tells the buffer needed); -2: no capture, or
 * no frame yet (nothing written).
 * Caller's thread; no wait and no allocation (it waits only while a
 * vt_capture_start on another thread holds the capture). */
VT_EXPORT int32_t vt_capture_frame(uint8_t *buffer, int32_t capacity, int32_t *width, int32_t *height) VT_NOEXCEPT;

/* Stops the current capture, if any; afterwards vt_capture_frame gives -2.
 * Caller's thread; longest wait 3 s for the stream to stop (none without a
 * capture). */
VT_EXPORT void vt_capture_stop(void) VT_NOEXCEPT;

/* ---- Input -------------------------------------------------------------- */

/* Injects the technician's pointer action at (x, y) in the global display
 * space (points, origin top-left of the main display, y down): always a move
 * there (a drag of a held button while one is held), then, when wheel is
 * nonzero, a scroll of wheel / 120 lines (wheel in 1/120 of a notch,
 * truncated toward zero: a scroll of 0 lines for -119..119), then, when
 * button is nonzero, a press (down nonzero) or release of `button` (1 left,
 * 2 right, 3 middle, any other nonzero value left) with click state 1.
 * Non-finite x or y: nothing is posted and nothing changes. Every injected
 * event carries the library's tag. Caller's thread, one thread at a time;
 * no wait. */
VT_EXPORT void vt_input_mouse(double x, double y, int32_t button, int32_t down, int32_t wheel) VT_NOEXCEPT;

/* Injects a key down (down nonzero) or up of virtual key code `keyCode`;
 * `flags` replace the event's modifier flags entirely. A keyCode outside
 * 0..65535 is ignored (nothing is posted). Caller's thread, one thread at a
 * time; no wait. */
VT_EXPORT void vt_input_key(int32_t keyCode, int32_t down, uint64_t flags) VT_NOEXCEPT;

/* Releases every button that the injector holds down, at the position of the
 * latest vt_input_mouse; with none held it posts nothing. Caller's thread,
 * one thread at a time; no wait. */
VT_EXPORT void vt_input_reset(void) VT_NOEXCEPT;

/* Locks out (on nonzero) or lets back in the local keyboard and mouse:
 * while locked, every keyboard, mouse and scroll event that does not carry
 * the injector's tag is dropped before it reaches a window; injected events
 * pass. Locking twice keeps one lock; a lock that cannot be installed
 * stays off without a report (see vt_input_lock_available). Posted; calls
 * take effect in order once the loop runs. */
VT_EXPORT void vt_input_lock(int32_t on) VT_NOEXCEPT;

/* 1 when the input lock can be installed (the process is trusted for
 * accessibility), else 0, whether or not the lock is on. Never prompts.
 * Caller's thread; no wait. */
VT_EXPORT int32_t vt_input_lock_available(void) VT_NOEXCEPT;

/* ---- Permissions -------------------------------------------------------- */

/* Each call asks the system again; nothing is kept between calls. */

/* 1 when the process may record the screen, else 0. Never prompts. Caller's
 * thread; no wait. */
VT_EXPORT int32_t vt_screen_recording_ok(void) VT_NOEXCEPT;

/* Asks the system to request the screen-recording permission from the user
 * and returns its answer: 1 granted, else 0. Caller's thread; no wait. */
VT_EXPORT int32_t vt_screen_recording_request(void) VT_NOEXCEPT;

/* 1 when the process is trusted for accessibility, else 0. Never prompts.
 * Caller's thread; no wait. */
VT_EXPORT int32_t vt_accessibility_ok(void) VT_NOEXCEPT;

/* Asks the system to prompt the user for accessibility trust; read the
 * result later with vt_accessibility_ok. Caller's thread; no wait. */
VT_EXPORT void vt_accessibility_prompt(void) VT_NOEXCEPT;

/* ---- Clipboard ---------------------------------------------------------- */

/* Returns the general pasteboard's change count, which grows with every
 * change of its contents. Caller's thread; no wait. */
VT_EXPORT int64_t vt_clipboard_changecount(void) VT_NOEXCEPT;

/* Returns the pasteboard's plain text as a new text (release it with
 * vt_free_string); null when it holds no plain text. Caller's thread; no
 * wait. */
VT_EXPORT char *vt_clipboard_get(void) VT_NOEXCEPT;

/* Replaces the pasteboard's contents by `text`; 0, or -1 when the pasteboard
 * refused it (it is left empty then). Caller's thread. */
VT_EXPORT int32_t vt_clipboard_set(const char *text) VT_NOEXCEPT;

/* ---- Console user ------------------------------------------------------- */

/* The uid of the user at the console, or -1 when nobody is logged in (no
 * name, an empty name, or exactly "loginwindow": the login window shows).
 * A uid above 2147483647 does not fit the result and gives -1 as well, while
 * vt_console_username still names the user. Caller's thread. */
VT_EXPORT int32_t vt_console_uid(void) VT_NOEXCEPT;

/* The short name of the user at the console, or null when nobody is logged
 * in (as for vt_console_uid). Release with vt_free_string. Caller's thread.
 * The two calls ask separately: while users switch, they may disagree. */
VT_EXPORT char *vt_console_username(void) VT_NOEXCEPT;

/* ---- Privacy screen ----------------------------------------------------- */

/* Replaces every screen's desktop picture by a flat dark picture (on
 * nonzero), or puts the saved pictures back. Posted. The replaced pictures
 * are recorded, before any screen changes, in
 * ~/Library/Application Support/VeltraneHost/wallpaper-restore.json (replaced
 * atomically), so that a later process can put them back after a crash.
 * Screens attached later, or detached at restore time, keep their records
 * until a restore finds them attached. Failures are silent. */
VT_EXPORT void vt_wallpaper_hide(int32_t on) VT_NOEXCEPT;

/* Puts back desktop pictures that an earlier process left hidden: the same
 * restore as vt_wallpaper_hide(0), for the screens attached then. The library
 * never does this on its own; call it at start-up. Posted. */
VT_EXPORT void vt_wallpaper_repair(void) VT_NOEXCEPT;

/* Covers every attached screen with a window showing a notice (on nonzero),
 * or removes the covers (0). Screen capture does not see the covers and
 * clicks pass through them. Posted; no wait. */
VT_EXPORT void vt_blank(int32_t on) VT_NOEXCEPT;

/* ---- Consent and notices ------------------------------------------------ */

/* Asks the local user, in a dialog, whether technician `name` may connect,
 * and waits for the answer. Returns 2 allowed, 3 refused, 4 no answer within
 * `seconds`. There is no failure code: when the dialog has not answered
 * `seconds` + 2 s after the call (the main thread busy, or no event loop
 * running), the call returns 3 and the dialog closes once the main queue
 * runs. Posts the dialog and waits; longest wait `seconds` + 2 s. Call it
 * from a thread of your own while vt_runloop_run runs: on the main thread it
 * returns 3 at once. */
VT_EXPORT int32_t vt_consent_ask(const char *name, int32_t seconds) VT_NOEXCEPT;

/* Shows the one-line notice banner near the top of the main screen with
 * `text`, or changes its text when it is shown. Clicks pass through it.
 * Text copied on the caller's thread, then posted; no wait. */
VT_EXPORT void vt_banner_show(const char *text) VT_NOEXCEPT;

/* Hides the notice banner, if shown. Posted; no wait. */
VT_EXPORT void vt_banner_hide(void) VT_NOEXCEPT;

/* ---- Host panel --------------------------------------------------------- */

/* Shows the host's main window in its standard layout: title and company
 * beside the logo; bigLabel/bigValue (the ID) and subLabel/subValue (the
 * one-time password; empty leaves it out); a copy button labelled copyLabel
 * that puts copyText on the pasteboard; a rows card titled rowsTitle (empty
 * leaves it out, vt_panel_set_rows fills it); the footer; the LAN/ONLINE
 * switch when hasToggle (starting on ONLINE when toggleOnline); the options
 * button when hasOptions; the refresh button when onRefresh is not null and
 * subValue is not empty. The window's close button calls onQuit and the
 * window stays open. Each call builds a new window.
 * Callbacks: any may be null, and a null callback is never called; they are
 * called on the main thread, and may call vt_runloop_stop.
 * Texts copied and callbacks stored on the caller's thread, window work
 * posted; no wait. */
VT_EXPORT void vt_panel_show(const char *title, const char *company, const char *bigLabel, const char *bigValue,
                             const char *subLabel, const char *subValue, const char *copyLabel,
                             const char *copyText, const char *rowsTitle, const char *footer, int32_t hasToggle,
                             int32_t toggleOnline, int32_t hasOptions, void (*onQuit)(void),
                             void (*onToggle)(int32_t), void (*onOptions)(void), void (*onRefresh)(void)) VT_NOEXCEPT;

/* Shows the host's main window in its guided layout (fixed size): title and
 * company, the instruction line, the ID and password cards, the copy
 * button, a permissions button labelled permsLabel (opens the system's
 * screen-recording settings), a quit button labelled quitLabel and the
 * footer. The quit button and the close button call onQuit; the refresh
 * button is there only when onRefresh is not null. Callbacks as for
 * vt_panel_show. Texts copied and callbacks stored on the caller's thread,
 * window work posted; no wait. */
VT_EXPORT void vt_panel_show_go(const char *title, const char *company, const char *instruction,
                                const char *idLabel, const char *idValue, const char *pwLabel,
                                const char *pwValue, const char *copyLabel, const char *copyText,
                                const char *permsLabel, const char *quitLabel, const char *footer,
                                void (*onQuit)(void), void (*onRefresh)(void)) VT_NOEXCEPT;

/* Selects ONLINE (nonzero) or LAN in the panel's switch, if it has one,
 * without calling onToggle. Posted; no wait. */
VT_EXPORT void vt_panel_set_toggle(int32_t online) VT_NOEXCEPT;

/* Shows `text` as the panel's one-time password: in the standard layout when
 * it shows subValue, in the guided layout only when it has a refresh button;
 * otherwise the text is dropped. Posted; no wait. */
VT_EXPORT void vt_panel_set_password(const char *text) VT_NOEXCEPT;

/* Sets the text that the panel's copy button puts on the pasteboard.
 * Posted; no wait. */
VT_EXPORT void vt_panel_set_copytext(const char *text) VT_NOEXCEPT;

/* Shows `text` as the status line, with the status dot, in the colour of
 * `status` (1 green, 2 blue, 3 red, else amber). Posted; no wait. */
VT_EXPORT void vt_panel_set_status(const char *text, int32_t status) VT_NOEXCEPT;

/* Refills the rows card of the standard layout (none: dropped): rows
 * separated by line feeds, label and value by the first tab; an empty text
 * empties it. Posted; no wait. */
VT_EXPORT void vt_panel_set_rows(const char *text) VT_NOEXCEPT;

/* ---- Application and run loop ------------------------------------------- */

/* Creates the application object if there is none and sets the accessory
 * activation policy (no Dock icon; windows may still be shown). Call it
 * before anything is shown. Main thread only; no wait. */
VT_EXPORT void vt_app_prepare(void) VT_NOEXCEPT;

/* Does what vt_app_prepare does, then runs the application's event loop,
 * which serves window events and the main queue, until vt_runloop_stop. It
 * may be run again afterwards. Main thread only; waits until
 * vt_runloop_stop. */
VT_EXPORT void vt_runloop_run(void) VT_NOEXCEPT;

/* Ends the event loop after the work posted before it; from any thread, also
 * from a panel callback. A stop made before vt_runloop_run ends the loop as
 * soon as it serves the main queue. Posted; no wait. */
VT_EXPORT void vt_runloop_stop(void) VT_NOEXCEPT;

/* ---- Strings ------------------------------------------------------------ */

/* Releases a text that the library returned (vt_clipboard_get,
 * vt_console_username); null does nothing. Pass each text once. Any thread;
 * no wait. */
VT_EXPORT void vt_free_string(char *s) VT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VT_NATIVE_H */
