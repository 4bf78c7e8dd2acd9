"""libVtNative and the headless desktop's control API (libVtOS) from Python.

    import vtnative
    vtnative.run(my_session)   # on the main thread; my_session runs on a worker

Every vt_ and vtos_ function is here under its C name, with its argument and
result types set and its arguments checked before the call: a text argument
takes str, bytes or None (anything else raises TypeError), an integer
argument only an int within its C type (else TypeError, or OverflowError
outside the range). Texts come out as str: the
functions that return a text the caller owns (vt_clipboard_get,
vt_console_username, vtos_state_json, vtos_windows_json) return a str, or
None for a null text, and release the C text with the library's own free
function. The untouched ctypes functions are `native` (libVtNative) and
`desktop` (libVtOS).

The libraries are loaded from the folder above this package (the package is
installed in <libdir>/python/vtnative and built into <build>/lib/python), or
from the folder named by VTNATIVE_LIBDIR.
"""
import ctypes
import json
import os
import threading
from collections import namedtuple

from .constants import *  # noqa: F401,F403  (the header's named codes)

__all__ = []  # filled below: every function and constant


def _libdir():
    return os.environ.get("VTNATIVE_LIBDIR") or os.path.dirname(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


LIBDIR = _libdir()
native = ctypes.CDLL(os.path.join(LIBDIR, "libVtNative.so.0"))
desktop = ctypes.CDLL(os.path.join(LIBDIR, "libVtOS.so.0"))


class Text:
    """A `const char *` argument: a str is passed as UTF-8, bytes as they are,
    None as a null pointer. Anything else is refused: ctypes would take an int
    as an address."""

    @staticmethod
    def from_param(value):
        if isinstance(value, str):
            value = value.encode("utf-8")
        if value is not None and not isinstance(value, bytes):
            raise TypeError(f"a text must be str, bytes or None, not {type(value).__name__}")
        return ctypes.c_char_p(value)


# A text the caller owns and must release; the wrappers below turn it into a
# str. As a plain pointer, so that ctypes does not copy it and lose the address.
OwnedText = ctypes.c_void_p

CALLBACK = ctypes.CFUNCTYPE(None)
TOGGLE_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_int32)

_i32, _i64, _u64, _f64 = ctypes.c_int32, ctypes.c_int64, ctypes.c_uint64, ctypes.c_double
_pi32, _pf64, _bytes = ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_double), ctypes.c_void_p

# name: (result, [arguments]), in the order of the headers.
NATIVE_PROTOTYPES = {
    "vt_screen_refresh": (None, []),
    "vt_screen_count": (_i32, []),
    "vt_screen_geometry": (_i32, [_i32, _pf64, _pf64, _pf64, _pf64, _pi32, _pi32, _pf64]),
    "vt_capture_start": (_i32, [_i32, _i32, _pi32, _pi32]),
    "vt_capture_frame": (_i32, [_bytes, _i32, _pi32, _pi32]),
    "vt_capture_stop_reason": (_i32, []),
    "vt_capture_stop": (None, []),
    "vt_input_mouse": (None, [_f64, _f64, _i32, _i32, _i32]),
    "vt_input_key": (None, [_i32, _i32, _u64]),
    "vt_input_reset": (None, []),
    "vt_input_lock": (None, [_i32]),
    "vt_input_lock_available": (_i32, []),
    "vt_input_lock_state": (_i32, []),
    "vt_input_inject_ok": (_i32, []),
    "vt_screen_recording_ok": (_i32, []),
    "vt_screen_recording_request": (_i32, []),
    "vt_accessibility_ok": (_i32, []),
    "vt_accessibility_prompt": (None, []),
    "vt_clipboard_changecount": (_i64, []),
    "vt_clipboard_get": (OwnedText, []),
    "vt_clipboard_set": (_i32, [Text]),
    "vt_clipboard_access": (_i32, []),
    "vt_console_uid": (_i32, []),
    "vt_console_username": (OwnedText, []),
    "vt_wallpaper_hide": (None, [_i32]),
    "vt_wallpaper_repair": (None, []),
    "vt_blank": (None, [_i32]),
    "vt_consent_ask": (_i32, [Text, _i32]),
    "vt_banner_show": (None, [Text]),
    "vt_banner_hide": (None, []),
    "vt_panel_show": (None, [Text] * 10 + [_i32, _i32, _i32, CALLBACK, TOGGLE_CALLBACK, CALLBACK, CALLBACK]),
    "vt_panel_show_go": (None, [Text] * 12 + [CALLBACK, CALLBACK]),
    "vt_panel_set_toggle": (None, [_i32]),
    "vt_panel_set_password": (None, [Text]),
    "vt_panel_set_copytext": (None, [Text]),
    "vt_panel_set_status": (None, [Text, _i32]),
    "vt_panel_set_rows": (None, [Text]),
    "vt_app_prepare": (None, []),
    "vt_runloop_run": (None, []),
    "vt_runloop_stop": (None, []),
    "vt_free_string": (None, [ctypes.c_void_p]),
}

DESKTOP_PROTOTYPES = {
    "vtos_configure": (_i32, [Text]),
    "vtos_free": (None, [ctypes.c_void_p]),
    "vtos_fault": (_i32, [Text, _i32, _f64]),
    "vtos_state_json": (OwnedText, []),
    "vtos_pasteboard_put_image": (_i32, []),
    "vtos_windows_json": (OwnedText, []),
    "vtos_write_png": (_i32, [_i32, _i32, Text]),
    "vtos_read_pixels": (_i32, [_i32, _i32, _bytes, _i64, _pi32, _pi32]),
    "vtos_mouse": (None, [_f64, _f64, _i32, _i32]),
    "vtos_click": (None, [_f64, _f64]),
    "vtos_key": (None, [_i32, _i32, _u64]),
    "vtos_scroll": (None, [_i32, _i32]),
    "vtos_press": (_i32, [Text]),
    "vtos_wait_events": (_i32, [_f64]),
    "vtos_place_window": (_i32, [_f64, _f64, _f64, _f64, _i32]),
    "vtos_set_window_color": (_i32, [_i32, _f64, _f64, _f64]),
    "vtos_window_clicks": (_i32, [_i32]),
    "vtos_cursor_move": (None, [_f64, _f64]),
    "vtos_serve": (_i32, [Text]),
}

# The range of each integer type: ctypes would cut a larger int to its low
# bits without a word (2**32 + 5 passed as 5).
_RANGES = {_i32: (-2**31, 2**31 - 1), _i64: (-2**63, 2**63 - 1), _u64: (0, 2**64 - 1)}


def _check(name, position, kind, value):
    """Raises TypeError or OverflowError for an argument `kind` cannot take
    as it is."""
    where = f"{name}() argument {position + 1}"
    if kind is Text:
        if value is not None and not isinstance(value, (str, bytes)):
            raise TypeError(f"{where}: a text must be str, bytes or None, not {type(value).__name__}")
    elif kind in _RANGES:
        if not isinstance(value, int):
            raise TypeError(f"{where}: must be int, not {type(value).__name__}")
        low, high = _RANGES[kind]
        if not low <= value <= high:
            raise OverflowError(f"{where}: {value} is outside {low}..{high}")


def _checked(name, function, arguments):
    """`function` with its arguments checked first (the ctypes functions stay
    as `native` and `desktop` hold them)."""
    def call(*values):
        if len(values) != len(arguments):
            raise TypeError(f"{name}() takes {len(arguments)} arguments ({len(values)} given)")
        for position, (kind, value) in enumerate(zip(arguments, values)):
            _check(name, position, kind, value)
        return function(*values)

    call.__name__ = call.__qualname__ = name
    return call


_raw = {}
for _lib, _table in ((native, NATIVE_PROTOTYPES), (desktop, DESKTOP_PROTOTYPES)):
    for _name, (_result, _arguments) in _table.items():
        _function = getattr(_lib, _name)
        _function.restype = _result
        _function.argtypes = _arguments
        _raw[_name] = globals()[_name] = _checked(_name, _function, _arguments)


def _taken(pointer, release):
    """The str of a C text the caller owns, released with `release`."""
    if not pointer:
        return None
    try:
        return ctypes.string_at(pointer).decode("utf-8")
    finally:
        release(pointer)


def vt_clipboard_get():
    """The pasteboard's plain text, or None when it holds none or the read was denied."""
    return _taken(native.vt_clipboard_get(), native.vt_free_string)


def vt_console_username():
    """The short name of the user at the console, or None when nobody is."""
    return _taken(native.vt_console_username(), native.vt_free_string)


def vtos_state_json():
    """The desktop's state as a JSON text."""
    return _taken(desktop.vtos_state_json(), desktop.vtos_free)


def vtos_windows_json():
    """Every window on the desktop as a JSON text."""
    return _taken(desktop.vtos_windows_json(), desktop.vtos_free)


def state():
    """vtos_state_json, parsed."""
    return json.loads(vtos_state_json())


def windows():
    """vtos_windows_json, parsed."""
    return json.loads(vtos_windows_json())


# The library may call a panel callback whenever its window is up, and a
# callback it is running stays in use even after the next show replaced it:
# every callback handed to it is therefore kept for the life of the process.
_kept_callbacks = []
_kept_lock = threading.Lock()


def _callback(kind, function):
    if function is None:
        return kind()  # a null function pointer: never called
    made = kind(function)
    with _kept_lock:
        _kept_callbacks.append(made)
    return made


def vt_panel_show(title, company, bigLabel, bigValue, subLabel, subValue, copyLabel, copyText, rowsTitle,
                  footer, hasToggle, toggleOnline, hasOptions, onQuit=None, onToggle=None, onOptions=None,
                  onRefresh=None):
    """The standard panel; the callbacks are Python callables or None
    (onToggle gets 1 for ONLINE, 0 for LAN), called on the main thread."""
    _raw["vt_panel_show"](title, company, bigLabel, bigValue, subLabel, subValue, copyLabel, copyText, rowsTitle,
                         footer, hasToggle, toggleOnline, hasOptions, _callback(CALLBACK, onQuit),
                         _callback(TOGGLE_CALLBACK, onToggle), _callback(CALLBACK, onOptions),
                         _callback(CALLBACK, onRefresh))


def vt_panel_show_go(title, company, instruction, idLabel, idValue, pwLabel, pwValue, copyLabel, copyText,
                     permsLabel, quitLabel, footer, onQuit=None, onRefresh=None):
    """The guided panel; the callbacks as for vt_panel_show."""
    _raw["vt_panel_show_go"](title, company, instruction, idLabel, idValue, pwLabel, pwValue, copyLabel, copyText,
                            permsLabel, quitLabel, footer, _callback(CALLBACK, onQuit),
                            _callback(CALLBACK, onRefresh))


Geometry = namedtuple("Geometry", "x y width height pixelWidth pixelHeight scale")


def screen_geometry(index):
    """vt_screen_geometry as a Geometry, or None when no display is known."""
    x, y, w, h, scale = (ctypes.c_double() for _ in range(5))
    pw, ph = ctypes.c_int32(), ctypes.c_int32()
    if _raw["vt_screen_geometry"](index, *map(ctypes.byref, (x, y, w, h, pw, ph, scale))) != VT_SCREEN_OK:
        return None
    return Geometry(x.value, y.value, w.value, h.value, pw.value, ph.value, scale.value)


def capture_start(display, showCursor=False):
    """vt_capture_start: (result, width, height)."""
    w, h = ctypes.c_int32(), ctypes.c_int32()
    result = _raw["vt_capture_start"](display, int(bool(showCursor)), ctypes.byref(w), ctypes.byref(h))
    return result, w.value, h.value


def capture_frame(buffer):
    """vt_capture_frame into a ctypes buffer (or None to learn the size):
    (result, width, height)."""
    w, h = ctypes.c_int32(), ctypes.c_int32()
    capacity = 0 if buffer is None else min(ctypes.sizeof(buffer), 2**31 - 1)
    result = native.vt_capture_frame(buffer, capacity, ctypes.byref(w), ctypes.byref(h))
    return result, w.value, h.value


def run(body, *args):
    """Runs the library's event loop on this thread, the main thread, while
    body(*args) runs on a worker thread; returns what body returns, or raises
    what it raised. The loop ends once body has returned. A vt_runloop_stop
    from elsewhere (a panel callback) does not end it early: the loop is run
    again until body is done."""
    if threading.current_thread() is not threading.main_thread():
        raise RuntimeError("vtnative.run must be called on the main thread")
    outcome = {}
    done = threading.Event()

    def worker():
        try:
            outcome["value"] = body(*args)
        except BaseException as error:  # handed to the main thread
            outcome["error"] = error
        finally:
            done.set()
            native.vt_runloop_stop()

    native.vt_app_prepare()
    thread = threading.Thread(target=worker, name="vtnative-session", daemon=True)
    thread.start()
    while not done.is_set():
        native.vt_runloop_run()
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("value")


__all__ += [n for n in list(globals()) if n.startswith(("vt_", "vtos_", "VT_"))]
__all__ += ["native", "desktop", "Text", "CALLBACK", "TOGGLE_CALLBACK", "NATIVE_PROTOTYPES",
            "DESKTOP_PROTOTYPES", "state", "windows", "Geometry", "screen_geometry", "capture_start",
            "capture_frame", "run", "LIBDIR"]
