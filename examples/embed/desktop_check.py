"""A host's own test against the headless desktop, in Python with pytest.

Run it with the package of an installed prefix (or of a build tree,
<build>/lib/python):
    PYTHONPATH=/where/it/is/installed/lib/python python3 -m pytest desktop_check.py
Each test hands its body to vtnative.run, which runs the library's event
loop on the main thread while the body runs on a worker, as a host does.
"""
import ctypes
import json
import os
import threading
import time

import pytest

import vtnative as vt

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for(condition, seconds=10):
    """Polls `condition` until it holds; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, "not within %g s" % seconds
        time.sleep(0.01)


@pytest.fixture(scope="module", autouse=True)
def two_screens():
    with open(os.path.join(HERE, "two-screens.json"), encoding="utf-8") as f:
        assert vt.vtos_configure(f.read()) == 0
    vt.vt_screen_refresh()


def test_two_screens_main_first():
    def session():
        assert vt.vt_screen_count() == 2
        return vt.screen_geometry(0), vt.screen_geometry(1)

    main, second = vt.run(session)
    assert main == vt.Geometry(0, 0, 1440, 900, 2880, 1800, 2.0)
    assert second == vt.Geometry(1440, 0, 1280, 800, 1280, 800, 1.0)


def test_a_captured_frame_is_the_capture_view():
    def session():
        screen = vt.screen_geometry(1)
        window = vt.vtos_place_window(screen.x + 100, screen.y + 100, 400, 300, 0)
        assert window >= 0
        result, width, height = vt.capture_start(1)
        assert (result, width, height) == (vt.VT_CAPTURE_OK, screen.pixelWidth, screen.pixelHeight)
        try:
            # A NULL buffer tells the size a frame needs.
            wait_for(lambda: vt.capture_frame(None)[0] == vt.VT_FRAME_TOO_SMALL)
            frame = ctypes.create_string_buffer(width * height * 4)
            view = ctypes.create_string_buffer(width * height * 4)
            w, h = ctypes.c_int32(), ctypes.c_int32()

            def frame_shows_the_view():
                vt.capture_frame(frame)
                return (vt.vtos_read_pixels(1, 1, view, len(view), ctypes.byref(w), ctypes.byref(h)) == 0
                        and frame.raw == view.raw)

            # Frames follow the desktop; wait for the one with the window.
            wait_for(frame_shows_the_view)
        finally:
            vt.vt_capture_stop()
        assert vt.capture_frame(frame)[0] == vt.VT_FRAME_NONE

    vt.run(session)


def test_an_injected_click_reaches_a_window_with_the_tag():
    def session():
        screen = vt.screen_geometry(1)
        window = vt.vtos_place_window(screen.x + 600, screen.y + 400, 200, 200, 0)
        x, y = screen.x + 700, screen.y + 500
        vt.vt_input_mouse(x, y, vt.VT_BUTTON_LEFT, 1, 0)
        vt.vt_input_mouse(x, y, vt.VT_BUTTON_LEFT, 0, 0)
        assert vt.vtos_wait_events(5) == 0
        presses = [e for e in vt.state()["delivered"] if e["type"] == "leftMouseDown" and e.get("window") == window]
        return vt.vtos_window_clicks(window), presses

    clicks, presses = vt.run(session)
    assert clicks == 1
    assert [e["userData"] for e in presses] == [vt.VT_INJECTED_EVENT_TAG]


def consent_dialog():
    return [w for w in vt.windows() if w["title"] == "Veltrane — Fernwartung" and w["visible"]]


@pytest.mark.parametrize("button,answer", [("Zulassen", vt.VT_CONSENT_ALLOWED),
                                           ("Ablehnen", vt.VT_CONSENT_REFUSED)])
def test_consent_answered_by_the_person_at_the_machine(button, answer):
    def session():
        answers = []
        ask = threading.Thread(target=lambda: answers.append(vt.vt_consent_ask("Max Muster", 30)))
        ask.start()
        dialog = wait_for(consent_dialog)
        assert "Max Muster möchte sich auf diesen Mac aufschalten" in json.dumps(dialog, ensure_ascii=False)
        assert vt.vtos_press(button) == 0
        ask.join(10)
        assert not consent_dialog()
        return answers

    assert vt.run(session) == [answer]


if __name__ == "__main__":
    raise SystemExit(pytest.main([__file__, "-q"]))
