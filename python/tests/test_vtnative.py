"""The vtnative package: its prototypes and constants against the headers,
texts handed back as str and released by their own library, callbacks that
outlive the caller's references, and the event-loop helper."""
import ctypes
import gc
import os
import re
import threading
import time

import pytest

import vtnative


def header_dirs():
    listed = os.environ.get("VTNATIVE_INCLUDE")
    if listed:
        return listed.split(os.pathsep)
    return [os.path.join(os.path.dirname(vtnative.LIBDIR), "include")]


def header(name):
    for folder in header_dirs():
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                return f.read()
    pytest.fail(f"{name} not found in {header_dirs()}")


def without_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def split_top_level(arguments):
    parts, depth, current = [], 0, ""
    for c in arguments:
        if c == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        depth += c == "("
        depth -= c == ")"
        current += c
    return [p.strip() for p in parts + [current] if p.strip()]


def prototypes(text, prefix):
    """name -> (result type, [argument types]) as C texts, names dropped."""
    code = without_comments(text)
    found = {}
    for m in re.finditer(r"([A-Za-z_][\w ]*?[\s*]+)\b(" + prefix + r"\w+)\(", code):
        start = m.end()
        depth, at = 1, start
        while depth:
            depth += {"(": 1, ")": -1}.get(code[at], 0)
            at += 1
        result = re.sub(r"\b(VT_EXPORT|extern)\b", "", m.group(1)).strip()
        arguments = split_top_level(code[start:at - 1])
        found[m.group(2)] = (result, [] if arguments == ["void"] else arguments)
    return found


def ctype_of(c_text, is_result=False):
    """The ctypes type a C declaration (with its parameter name) needs."""
    pointer_to_function = re.match(r"(\w+)\s*\(\s*\*\s*\w*\s*\)\s*\((.*)\)$", c_text)
    if pointer_to_function:
        args = split_top_level(pointer_to_function.group(2))
        args = [] if args == ["void"] else [ctype_of(a) for a in args]
        return ("function", ctype_of(pointer_to_function.group(1), True), tuple(args))
    table = {
        "void": None, "int32_t": ctypes.c_int32, "int64_t": ctypes.c_int64, "uint64_t": ctypes.c_uint64,
        "double": ctypes.c_double, "double*": ctypes.POINTER(ctypes.c_double),
        "int32_t*": ctypes.POINTER(ctypes.c_int32), "uint8_t*": ctypes.c_void_p, "const char*": vtnative.Text,
        "char*": vtnative.OwnedText if is_result else ctypes.c_void_p,
    }
    # The type alone (a result, an unnamed parameter), else without its name.
    for text in (c_text, re.sub(r"\b[a-zA-Z_]\w*$", "", c_text)):
        bare = re.sub(r"\s+", " ", text).strip().replace(" *", "*")
        if bare in table:
            return table[bare]
    pytest.fail(f"no ctypes type for {c_text!r}")


def described(t):
    """A ctypes type as comparable data (function pointers by signature)."""
    if isinstance(t, type) and issubclass(t, ctypes._CFuncPtr):
        return ("function", t._restype_, tuple(t._argtypes_))
    return t


@pytest.mark.parametrize("file,prefix,table", [
    ("VtNative.h", "vt_", vtnative.NATIVE_PROTOTYPES),
    ("vtos.h", "vtos_", vtnative.DESKTOP_PROTOTYPES),
])
def test_prototypes_match_the_header(file, prefix, table):
    declared = prototypes(header(file), prefix)
    assert sorted(declared) == sorted(table)
    for name, (result, arguments) in declared.items():
        expected = (ctype_of(result, True), [ctype_of(a) for a in arguments])
        assert (described(table[name][0]), [described(a) for a in table[name][1]]) == expected, name
        function = getattr(vtnative.native if prefix == "vt_" else vtnative.desktop, name)
        assert function.restype is table[name][0] and list(function.argtypes) == table[name][1], name


def test_the_prototype_reader_sees_function_pointers_and_pointers():
    declared = prototypes("/* int32_t vt_x(double a); */\nVT_EXPORT int32_t vt_a(const char *s,\n"
                          "  void (*cb)(int32_t), double *out) VT_NOEXCEPT;\nchar *vtos_b(void);", "vt")
    assert declared == {"vt_a": ("int32_t", ["const char *s", "void (*cb)(int32_t)", "double *out"]),
                        "vtos_b": ("char *", [])}
    assert [ctype_of(a) for a in declared["vt_a"][1]] == [
        vtnative.Text, ("function", None, (ctypes.c_int32,)), ctypes.POINTER(ctypes.c_double)]


def test_constants_match_the_header():
    defined = {}
    for m in re.finditer(r"^#define (VT_\w+) \(?(-?(?:0x[0-9A-Fa-f]+|\d+))\)?", header("VtNative.h"), re.M):
        defined[m.group(1)] = int(m.group(2), 0)
    # The version belongs to the build that is loaded, not to this table.
    defined = {k: v for k, v in defined.items() if not k.startswith("VT_VERSION_")}
    assert len(defined) > 100
    ours = {k: v for k, v in vars(vtnative.constants).items() if k.startswith("VT_")}
    assert ours == defined


@pytest.mark.parametrize("call,error", [
    (lambda: vtnative.vt_banner_show(123), TypeError),  # not an address
    (lambda: vtnative.vt_clipboard_set(1.5), TypeError),
    (lambda: vtnative.vt_panel_set_rows(["a", "b"]), TypeError),
    (lambda: vtnative.vt_panel_show("t", 7, "", "", "", "", "", "", "", "", 0, 0, 0), TypeError),
    (lambda: vtnative.vt_input_key(2**32 + 5, 1, 0), OverflowError),  # not key 5
    (lambda: vtnative.vt_input_key(-2**31 - 1, 1, 0), OverflowError),
    (lambda: vtnative.vt_input_key(1, 1, -1), OverflowError),
    (lambda: vtnative.vt_input_key(1, 1, 2**64), OverflowError),
    (lambda: vtnative.vt_input_key(1.0, 1, 0), TypeError),
    (lambda: vtnative.vtos_window_clicks(2**31), OverflowError),
    (lambda: vtnative.vt_consent_ask("Max", 2**31), OverflowError),
    (lambda: vtnative.screen_geometry(-2**31 - 1), OverflowError),
    (lambda: vtnative.vtos_place_window(0, 0, 1, 1, 2**40), OverflowError),
], ids=["int_text", "float_text", "list_text", "panel_int_text", "key_past_32_bits", "key_below_int32",
        "negative_flags", "flags_past_64_bits", "float_key", "window_past_int32", "seconds_past_int32",
        "wrapper_index", "level_past_int32"])
def test_arguments_a_c_type_cannot_hold_are_refused_before_the_call(call, error):
    before = vtnative.state()["deliveredTotal"]
    with pytest.raises(error):
        call()
    assert vtnative.vtos_wait_events(5) == 0
    assert vtnative.state()["deliveredTotal"] == before, "something reached the desktop"


def test_arguments_at_the_ends_of_their_ranges_and_every_text_kind_are_taken():
    assert vtnative.vtos_window_clicks(2**31 - 1) == -1
    assert vtnative.vtos_window_clicks(-2**31) == -1
    for text, stored in (("Grüße", "Grüße"), ("Grüße".encode(), "Grüße"), (None, "")):
        assert vtnative.vt_clipboard_set(text) == vtnative.VT_CLIPBOARD_OK
        assert vtnative.vt_clipboard_get() == stored


@pytest.fixture
def frees(monkeypatch):
    """Records which release function each text goes back through."""
    released = []
    for lib, name in ((vtnative.native, "vt_free_string"), (vtnative.desktop, "vtos_free")):
        real = getattr(lib, name)
        monkeypatch.setattr(lib, name, lambda p, real=real, name=name: (released.append((name, p)), real(p)))
    return released


@pytest.mark.parametrize("text", ["plain", "Grüße — 😀", ""])
def test_clipboard_text_comes_back_as_str_released_by_the_library(frees, text):
    assert vtnative.vt_clipboard_set(text) == vtnative.VT_CLIPBOARD_OK
    got = vtnative.vt_clipboard_get()
    assert got == text and isinstance(got, str)
    assert [name for name, _ in frees] == ["vt_free_string"]


def test_no_text_is_none_and_nothing_is_released(frees):
    assert vtnative.vtos_pasteboard_put_image() == 0
    assert vtnative.vt_clipboard_get() is None
    assert frees == []


def test_desktop_texts_are_released_by_the_desktop(frees):
    assert vtnative.state()["screens"]
    assert isinstance(vtnative.windows(), list)
    assert [name for name, _ in frees] == ["vtos_free", "vtos_free"]


def test_console_user_as_str(frees):
    assert vtnative.vtos_configure('{"consoleUser": {"name": "jürgen", "uid": 502}}') == 0
    try:
        assert (vtnative.vt_console_uid(), vtnative.vt_console_username()) == (502, "jürgen")
        assert vtnative.vtos_configure('{"consoleUser": null}') == 0
        assert (vtnative.vt_console_uid(), vtnative.vt_console_username()) == (vtnative.VT_CONSOLE_NOBODY, None)
        assert [name for name, _ in frees] == ["vt_free_string"]
    finally:
        vtnative.vtos_configure('{"consoleUser": {"name": "anna", "uid": 501}}')


def wait_for(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "not within the deadline"
        time.sleep(0.01)


def test_run_serves_posted_work_and_returns_the_result():
    def session():
        vtnative.vt_banner_show("Sitzung läuft")
        wait_for(lambda: "Sitzung läuft" in vtnative.vtos_windows_json())
        vtnative.vt_banner_hide()
        return threading.current_thread() is not threading.main_thread()

    assert vtnative.run(session) is True
    assert vtnative.run(lambda a, b: a + b, 2, 3) == 5  # a second loop runs as well


def test_run_raises_what_the_session_raised_and_stops_the_loop():
    with pytest.raises(ZeroDivisionError):
        vtnative.run(lambda: 1 / 0)
    assert vtnative.run(lambda: "again") == "again"


def test_run_outlasts_a_stop_from_a_callback():
    def session():
        vtnative.vt_runloop_stop()  # as a panel's onQuit might
        time.sleep(0.05)
        # Still served: the consent dialog needs the loop.
        ask = threading.Thread(target=lambda: answers.append(vtnative.vt_consent_ask("Max", 0)))
        ask.start()
        ask.join(10)
        return answers

    answers = []
    assert vtnative.run(session) == [vtnative.VT_CONSENT_UNANSWERED]


def test_callbacks_live_while_the_library_may_call_them():
    toggled = []

    def session():
        # No reference to the callbacks is kept here: the package must keep them.
        vtnative.vt_panel_show("Veltrane", "Firma", "ID", "123 456 789", "Passwort", "abcd", "Kopieren", "123",
                               "", "Fußzeile", 1, 1, 0, onToggle=lambda online: toggled.append(online),
                               onQuit=lambda: None)
        gc.collect()
        wait_for(lambda: vtnative.vtos_press("LAN") == 0)
        wait_for(lambda: toggled)
        return toggled

    assert vtnative.run(session) == [0]
