"""A host's own test against the headless desktop, in Python with ctypes.

Run it as  python3 desktop_check.py /where/it/is/installed/lib
It sets up one screen through the control API, captures it through the
library, and checks that a failing display-list request keeps the list."""
import ctypes
import os
import sys
import time

libdir = sys.argv[1] if len(sys.argv) > 1 else "/usr/local/lib"
vt = ctypes.CDLL(os.path.join(libdir, "libVtNative.so.0"))
desk = ctypes.CDLL(os.path.join(libdir, "libVtOS.so.0"))
i32, f64 = ctypes.c_int32, ctypes.c_double

assert desk.vtos_configure(b'{"screens": [{"displayID": 7, "bounds": [0, 0, 320, 200], "scale": 2}]}') == 0
assert vt.vt_screen_count() == 1
x, y, w, h, scale = f64(), f64(), f64(), f64(), f64()
pw, ph = i32(), i32()
assert vt.vt_screen_geometry(0, *map(ctypes.byref, (x, y, w, h, pw, ph, scale))) == 0
assert (w.value, h.value, pw.value, ph.value, scale.value) == (320, 200, 640, 400, 2)

assert vt.vt_capture_start(0, 0, ctypes.byref(pw), ctypes.byref(ph)) == 0
size = pw.value * ph.value * 4
frame, view = ctypes.create_string_buffer(size), ctypes.create_string_buffer(size)
deadline = time.monotonic() + 5
while vt.vt_capture_frame(frame, size, ctypes.byref(pw), ctypes.byref(ph)) != 1:
    assert time.monotonic() < deadline, "no frame within 5 s"
    time.sleep(0.01)
# What the technician gets is the desktop's capture view (view 1), byte for byte.
assert desk.vtos_read_pixels(0, 1, view, ctypes.c_int64(size), ctypes.byref(pw), ctypes.byref(ph)) == 0
assert frame.raw == view.raw
vt.vt_capture_stop()

# A failing display-list request keeps the displays known so far.
assert desk.vtos_fault(b"content.fail", 1, f64(0)) == 0
vt.vt_screen_refresh()
assert vt.vt_screen_count() == 1
print("ok")
