/*
 * VtNative.h: the C interface of libVtNative, the native layer of the
 * Veltrane remote-maintenance host.
 *
 * Conventions shared by every function:
 * - Text in (const char *): NUL-terminated UTF-8, never null, owned by the
 *   caller. It is decoded (each ill-formed sequence becomes U+FFFD) and copied
 *   before the call returns, also when the work is posted.
 * - Text out (char *): a fresh NUL-terminated UTF-8 copy owned by the caller,
 *   released with vt_free_string; null means there is no such text.
 * - Flags are true when nonzero; yes/no results are exactly 1 or 0; failures
 *   are small negative codes.
 * - "posted" means the work is queued on the main queue and the call returns
 *   at once; the main queue runs only while vt_runloop_run runs, one item at a
 *   time in the order of posting.
 * - Nothing is thrown across this interface; no call shows anything on failure.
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
 * then top to bottom). A failed or empty answer keeps the old list.
 * Caller's thread; waits up to 5 s. */
VT_EXPORT void vt_screen_refresh(void) VT_NOEXCEPT;

/* The number of displays in the registry; refreshes first when it is empty.
 * 0 when no display can be learned. Caller's thread; up to 5 s. */
VT_EXPORT int32_t vt_screen_count(void) VT_NOEXCEPT;

/* Geometry of display `index` (any index outside the registry selects entry
 * 0): origin and size in points in the global display space (origin top-left
 * of the main display, y down), size in pixels, and scale = pixelWidth /
 * width (1.0 when width is 0). Returns 0, or -1 with nothing written when no
 * display is known even after a refresh. Caller's thread; up to 5 s. */
VT_EXPORT int32_t vt_screen_geometry(int32_t index, double *x, double *y, double *width, double *height,
                                     int32_t *pixelWidth, int32_t *pixelHeight, double *scale) VT_NOEXCEPT;

/* ---- Capture ------------------------------------------------------------ */

/* Starts capturing display `index` (as vt_screen_geometry selects it), with
 * the pointer drawn when showCursor is nonzero, and makes it the current
 * capture. Writes the display's pixel size to *width and *height on every
 * result but -1. Returns 0 (running, or the start did not fail within 5 s),
 * -1 no display is known, -2 the stream refused its output, -3 the stream
 * reported an error on starting (the running capture, if any, stays current).
 * Caller's thread; up to 5 s registry refresh plus 5 s stream start. */
VT_EXPORT int32_t vt_capture_start(int32_t display, int32_t showCursor, int32_t *width, int32_t *height) VT_NOEXCEPT;

/* Copies the latest frame, when newer than the last one copied, into buffer
 * as tightly packed BGRA rows, top row first (width * height * 4 bytes; the
 * bytes after them are not touched). Writes the frame size whenever a frame
 * exists. Returns 1 copied, 0 nothing new, -1 capacity too small (the frame
 * stays unconsumed), -2 no capture or no frame yet.
 * Caller's thread; no wait, no allocation. */
VT_EXPORT int32_t vt_capture_frame(uint8_t *buffer, int32_t capacity, int32_t *width, int32_t *height) VT_NOEXCEPT;

/* Stops the current capture, if any. Caller's thread; up to 3 s. */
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

/* The general pasteboard's change count. Caller's thread. */
VT_EXPORT int64_t vt_clipboard_changecount(void) VT_NOEXCEPT;

/* The pasteboard's plain text, or null when it holds none. Release with
 * vt_free_string. Caller's thread. */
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
 * until a restore finds them attached. */
VT_EXPORT void vt_wallpaper_hide(int32_t on) VT_NOEXCEPT;

/* Puts back desktop pictures that an earlier process left hidden: the same
 * restore as vt_wallpaper_hide(0), for the screens attached then. The library
 * never does this on its own; call it at start-up. Posted. */
VT_EXPORT void vt_wallpaper_repair(void) VT_NOEXCEPT;

/* Covers every local screen with a notice that screen capture does not see
 * (on nonzero), or removes the cover. Posted. */
VT_EXPORT void vt_blank(int32_t on) VT_NOEXCEPT;

/* ---- Consent and notices ------------------------------------------------ */

/* Asks the local user whether technician `name` may connect. Returns 2
 * allowed, 3 refused (also when the wait of `seconds` + 2 s runs out), 4 no
 * answer within `seconds`. Posts the dialog and waits; call it off the main
 * thread while the loop runs. On the main thread it returns 3 at once. */
VT_EXPORT int32_t vt_consent_ask(const char *name, int32_t seconds) VT_NOEXCEPT;

/* Shows (or updates) the one-line notice banner. Text copied on the caller's
 * thread, then posted. */
VT_EXPORT void vt_banner_show(const char *text) VT_NOEXCEPT;

/* Hides the notice banner. Posted. */
VT_EXPORT void vt_banner_hide(void) VT_NOEXCEPT;

/* ---- Host panel --------------------------------------------------------- */

/* Shows the host's main window in its standard layout. Texts are copied and
 * callbacks stored on the caller's thread; the window is built by posted
 * work. Any callback may be null; a null callback is never called.
 * Callbacks run on the main thread. */
VT_EXPORT void vt_panel_show(const char *title, const char *company, const char *bigLabel, const char *bigValue,
                             const char *subLabel, const char *subValue, const char *copyLabel,
                             const char *copyText, const char *rowsTitle, const char *footer, int32_t hasToggle,
                             int32_t toggleOnline, int32_t hasOptions, void (*onQuit)(void),
                             void (*onToggle)(int32_t), void (*onOptions)(void), void (*onRefresh)(void)) VT_NOEXCEPT;

/* Shows the host's main window in its guided layout (fixed size). As
 * vt_panel_show: texts copied, callbacks stored, window work posted. */
VT_EXPORT void vt_panel_show_go(const char *title, const char *company, const char *instruction,
                                const char *idLabel, const char *idValue, const char *pwLabel,
                                const char *pwValue, const char *copyLabel, const char *copyText,
                                const char *permsLabel, const char *quitLabel, const char *footer,
                                void (*onQuit)(void), void (*onRefresh)(void)) VT_NOEXCEPT;

/* Selects ONLINE (nonzero) or LAN in the panel's switch without calling
 * onToggle. Posted. */
VT_EXPORT void vt_panel_set_toggle(int32_t online) VT_NOEXCEPT;

/* Shows `text` as the panel's one-time password. Posted. */
VT_EXPORT void vt_panel_set_password(const char *text) VT_NOEXCEPT;

/* Sets the text that the panel's copy button puts on the pasteboard. Posted. */
VT_EXPORT void vt_panel_set_copytext(const char *text) VT_NOEXCEPT;

/* Shows `text` as the status line in the colour of `status` (1 green, 2 blue,
 * 3 red, else amber). Posted. */
VT_EXPORT void vt_panel_set_status(const char *text, int32_t status) VT_NOEXCEPT;

/* Refills the panel's rows: rows separated by line feeds, label and value by
 * the first tab. Posted. */
VT_EXPORT void vt_panel_set_rows(const char *text) VT_NOEXCEPT;

/* ---- Application and run loop ------------------------------------------- */

/* Creates the application object and sets the accessory activation policy.
 * Main thread only; no wait. */
VT_EXPORT void vt_app_prepare(void) VT_NOEXCEPT;

/* Does what vt_app_prepare does, then runs the application's event loop on
 * the main thread until vt_runloop_stop. Main thread only. */
VT_EXPORT void vt_runloop_run(void) VT_NOEXCEPT;

/* Ends the event loop after the work posted before it; from any thread, also
 * from a callback. A stop made before vt_runloop_run ends the loop as soon as
 * it serves the main queue. Posted. */
VT_EXPORT void vt_runloop_stop(void) VT_NOEXCEPT;

/* ---- Strings ------------------------------------------------------------ */

/* Releases a text that the library returned; null does nothing. */
VT_EXPORT void vt_free_string(char *s) VT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VT_NATIVE_H */
