"""The desktop over HTTP, driven from another process: every endpoint, the
bad-input answers, the token rule and the server's end with its host.

python3 endpoints.py LIVE_HOST"""
import json
import os
import resource
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HOST = sys.argv[1]
SCALE = float(os.environ.get("VT_LIVE_TIME_SCALE", "1"))
INJECTED = 0x56544E4A
passed, failed = 0, 0
unclean = []  # exit codes of hosts that did not end cleanly (a sanitizer's report, a crash)


def until(what, seconds, probe):
    deadline = time.monotonic() + seconds * SCALE
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds * SCALE} s")
        time.sleep(0.02)


class Host:
    """A live-host process of its own; `serve` is the address it serves at."""

    def __init__(self, *args, env=None, by_variable=True, serve="127.0.0.1:0", files=None):
        self.dir = tempfile.TemporaryDirectory()
        port_file = os.path.join(self.dir.name, "port")
        environment = dict(os.environ, **(env or {}))
        command = [HOST, *args]
        if files:  # at most that many open descriptors
            command = ["sh", "-c", f'ulimit -n {files} && exec "$0" "$@"', *command]
        if by_variable:
            environment.update(VT_HEADLESS_SERVE=serve, VT_HEADLESS_SERVE_PORT_FILE=port_file)
        else:
            command += ["--serve", serve, "--port-file", port_file]
        self.err = open(os.path.join(self.dir.name, "stderr"), "w+")
        self.proc = subprocess.Popen(command, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err)
        self.window = int(self.proc.stdout.readline().split()[1])
        self.port = int(until("the port file", 10, lambda: os.path.exists(port_file) and open(port_file).read()))
        self.base = f"http://127.0.0.1:{self.port}"

    def request(self, method, path, body=None, headers=None):
        # A list of bytes goes in chunks (Transfer-Encoding: chunked).
        data = body if isinstance(body, (bytes, list, type(None))) else (
            body.encode() if isinstance(body, str) else json.dumps(body).encode())
        headers = dict(headers or {})
        if data is not None:
            headers.setdefault("Content-Type", "application/json")
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=20 * SCALE) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def json(self, path):
        status, body = self.request("GET", path)
        assert status == 200, (path, status, body)
        return json.loads(body)

    def post(self, path, body):
        status, text = self.request("POST", path, body)
        assert status == 200, (path, body, status, text)
        return json.loads(text)["result"]

    def opens_files(self):
        """Whether the host can still open a file (its answer to "open")."""
        self.proc.stdin.write(b"open\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().decode().strip()

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def delivered_since(self, mark):
        state = self.json("/api/state")
        fresh = state["deliveredTotal"] - mark
        return state["delivered"][-fresh:] if fresh > 0 else []

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def close(self):
        """The host's exit code, once its input closed; a failure's stderr is printed."""
        self.proc.stdin.close()
        try:
            code = self.proc.wait(timeout=20 * SCALE)
            if code != 0:
                print(f"the host exited {code}:\n{self.stderr()[-4000:]}")
                unclean.append(code)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.err.close()
            self.dir.cleanup()
        return code


def test(name):
    def run(body):
        global passed, failed
        try:
            body()
            passed += 1
            print(f"ok: {name}")
        except Exception as e:  # noqa: BLE001 - every failure is reported and counted
            failed += 1
            print(f"FAILED: {name}: {type(e).__name__}: {e}")
    return run


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", data[16:24])


desk = Host()


@test("GET endpoints give the control API's texts and pictures")
def _():
    state = desk.json("/api/state")
    assert [s["bounds"] for s in state["screens"]] == [[0, 0, 1440, 900]], state["screens"]
    other = [w for w in desk.json("/api/windows") if w["id"] == desk.window]
    assert other and other[0]["owner"] == "other" and other[0]["displayFrame"] == [100, 100, 400, 300], other
    for view in ("local", "capture"):
        status, body = desk.request("GET", f"/api/screens/0/{view}.png")
        assert status == 200 and png_size(body) == (2880, 1800), (view, status)
    assert desk.json(f"/api/clicks/{desk.window}") == {"result": 0}
    assert desk.json("/api/clicks/99999") == {"result": -1}
    assert desk.json("/api/info") == {"inject": True}


@test("POST endpoints act as the person at the machine and answer the result")
def _():
    mark = desk.json("/api/state")["deliveredTotal"]
    assert desk.post("/api/mouse", {"x": 300, "y": 250, "button": 1, "down": True}) is None
    assert desk.post("/api/mouse", {"x": 300, "y": 250, "button": 1, "down": False}) is None
    assert desk.post("/api/click", {"x": 310, "y": 260}) is None
    assert desk.json(f"/api/clicks/{desk.window}")["result"] == 2
    assert desk.post("/api/key", {"keyCode": 12, "down": True, "flags": 1 << 17}) is None
    assert desk.post("/api/mouse", {"x": 700, "y": 600}) is None
    assert desk.post("/api/scroll", {"amount": -2}) is None
    fresh = desk.delivered_since(mark)
    types = [e["type"] for e in fresh if e["type"] != "mouseMoved"]
    assert types == ["leftMouseDown", "leftMouseUp"] * 2 + ["keyDown", "scrollWheel"], types
    key = next(e for e in fresh if e["type"] == "keyDown")
    assert (key["keyCode"], key["flags"] & (1 << 17), key["userData"]) == (12, 1 << 17, 0), key
    scroll = next(e for e in fresh if e["type"] == "scrollWheel")
    assert scroll["location"] == [700, 600] and scroll["lines"] == -2, scroll
    assert desk.json("/api/state")["cursor"] == [700, 600]
    assert desk.post("/api/press", {"title": "No such button"}) == -1
    assert desk.post("/api/fault", {"name": "pasteboard.refuse", "on": True}) == 0
    assert desk.post("/api/fault", {"name": "pasteboard.refuse", "on": False}) == 0
    assert desk.post("/api/fault", {"name": "no.such.fault"}) == -1


@test("POST /api/configure applies or refuses a configuration")
def _():
    two = {"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2},
                       {"displayID": 2, "bounds": [1440, 0, 800, 600], "scale": 1}]}
    assert desk.post("/api/configure", two) == 0
    status, body = desk.request("GET", "/api/screens/1/capture.png")
    assert status == 200 and png_size(body) == (800, 600), status
    status, text = desk.request("POST", "/api/configure",
                                {"screens": [{"displayID": 1, "bounds": [0, 0, 10, 10], "scale": 9}]})
    assert (status, text.decode()) == (400, "configuration refused: screens[0].scale: 9 is outside 0.5…4\n"), text
    assert len(desk.json("/api/state")["screens"]) == 2
    assert desk.post("/api/configure", {"screens": two["screens"][:1]}) == 0


@test("the technician's input goes through the library's injector")
def _():
    mark = desk.json("/api/state")["deliveredTotal"]
    assert desk.post("/api/inject/mouse", {"x": 320, "y": 270, "button": 1, "down": True}) is None
    assert desk.post("/api/inject/mouse", {"x": 320, "y": 270, "button": 1, "down": False}) is None
    assert desk.post("/api/inject/key", {"keyCode": 0}) is None
    until("the injected key", 5, lambda: any(e["type"] == "keyDown" for e in desk.delivered_since(mark)))
    fresh = desk.delivered_since(mark)
    assert all(e["userData"] == INJECTED for e in fresh), fresh
    types = [e["type"] for e in fresh if e["type"] not in ("mouseMoved", "leftMouseDragged")]
    assert types == ["leftMouseDown", "leftMouseUp", "keyDown"], fresh
    until("the injected click", 5, lambda: desk.json(f"/api/clicks/{desk.window}")["result"] == 3)


class Live:
    """A subscriber to the live stream: its events, as (name, data), read on a thread."""

    def __init__(self, host):
        import threading
        self.stream = urllib.request.urlopen(host.base + "/api/live", timeout=20 * SCALE)
        self.events, self.lock = [], threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        name, data = None, ""
        try:
            for line in self.stream:
                line = line.decode().rstrip("\n")
                if line.startswith("event: "):
                    name = line[7:]
                elif line.startswith("data: "):
                    data = line[6:]
                elif not line and name:
                    with self.lock:
                        self.events.append((name, json.loads(data)))
                    name, data = None, ""
        except (OSError, ValueError, AttributeError):
            pass

    def take(self):
        with self.lock:
            taken, self.events = self.events, []
        return taken

    def close(self):
        self.stream.close()


@test("the live stream sends the views once, then only what changed")
def _():
    desk.json("/api/windows")  # once the main thread drew what changed, the desktop stands still
    live = Live(desk)
    try:
        until("both views", 5, lambda: sum(e[0] == "tiles" for e in live.events) >= 2)
        first = live.take()
        assert first[0] == ("screens", [{"index": 0, "displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2,
                                         "pixels": [2880, 1800]}]), first[0]
        views = sorted({(e[1]["screen"], e[1]["view"]) for e in first if e[0] == "tiles"})
        assert views == [(0, 0), (0, 1)], views
        time.sleep(0.6)  # a still desktop sends nothing
        assert [e for e in live.take() if e[0] != "state"] == []
        # A pointer move is a state message, not pixels.
        desk.post("/api/mouse", {"x": 640, "y": 480})
        until("the pointer", 5, lambda: any(e[0] == "state" and e[1].get("cursor") == [640, 480]
                                            for e in live.events))
        assert all(e[0] == "state" for e in live.take())
        # A screen added: its views are sent, the first screen's are not again.
        two = {"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2},
                           {"displayID": 2, "bounds": [1440, 0, 640, 400], "scale": 1}]}
        assert desk.post("/api/configure", two) == 0
        desk.json("/api/windows")
        tiled = lambda: {(e[1]["screen"], e[1]["view"]) for e in live.events if e[0] == "tiles"}
        until("the new screen's views", 5, lambda: {(1, 0), (1, 1)} <= tiled())
        time.sleep(0.3)
        changed = live.take()
        views = sorted({(e[1]["screen"], e[1]["view"]) for e in changed if e[0] == "tiles"})
        assert views == [(1, 0), (1, 1)], views
        assert desk.post("/api/configure", {"screens": two["screens"][:1]}) == 0
    finally:
        live.close()


BAD = [  # method, path, body, status, the reason's start
    ("POST", "/api/mouse", "not json", 400, "the body is not JSON"),
    ("POST", "/api/key", "[1, 2]", 400, "the body is not a JSON object"),
    ("POST", "/api/mouse", {"x": "a", "y": 1}, 400, "x: expected a number"),
    ("POST", "/api/mouse", {"y": 1}, 400, 'missing member "x"'),
    ("POST", "/api/mouse", {"x": 1, "y": 1, "button": 7}, 400, "button: out of range"),
    ("POST", "/api/click", {"x": 1}, 400, 'missing member "y"'),
    ("POST", "/api/key", {"keyCode": 1.5}, 400, "keyCode: expected an integer"),
    ("POST", "/api/key", {"keyCode": 70000}, 400, "keyCode: out of range"),
    ("POST", "/api/key", {"keyCode": 1, "down": "yes"}, 400, "down: expected true or false"),
    ("POST", "/api/press", {"title": 5}, 400, "title: expected a string"),
    ("POST", "/api/fault", {"on": True}, 400, 'missing member "name"'),
    ("POST", "/api/configure", "{", 400, "the body is not JSON"),
    ("POST", "/api/inject/key", {}, 400, 'missing member "keyCode"'),
    ("GET", "/api/screens/5/local.png", None, 404, "unknown screen 5"),
    ("GET", "/api/screens/0/other.png", None, 404, "not found"),
    ("GET", "/etc/passwd", None, 404, "not found"),
    ("GET", "/api/../../etc/passwd", None, 404, "not found"),
    ("POST", "/api/mouse", b"x" * (10 << 20), 413, "the body is larger than 1 MiB"),
    ("POST", "/api/mouse", b"x" * (2 << 20), 413, "the body is larger than 1 MiB"),
    ("POST", "/api/mouse", [b"x" * (64 << 10)] * 160, 413, "the body is larger than 1 MiB"),  # 10 MB in chunks
    ("POST", "/api/mouse", [b'{"x": 1, "y":', b' 1, "button": 9}'], 400, "button: out of range"),
    # Only this machine's own pages, by a loopback name, with JSON bodies.
    ("POST", "/api/click", '{"x": 300, "y": 250}', 415, "the body must be application/json",
     {"Content-Type": "text/plain"}),
    ("POST", "/api/click", "x=300&y=250", 415, "the body must be application/json",
     {"Content-Type": "application/x-www-form-urlencoded"}),
    ("POST", "/api/click", {"x": 300, "y": 250}, 403, "requests from another origin are refused",
     {"Origin": "http://example.com"}),
    ("POST", "/api/click", {"x": 300, "y": 250}, 403, "requests from another origin are refused", {"Origin": "null"}),
    ("GET", "/api/state", None, 403, "requests from another origin are refused", {"Origin": "http://127.0.0.1:1"}),
    ("GET", "/api/state", None, 403, "the Host header must name this machine", {"Host": "rebound.example:80"}),
    ("GET", "/api/state", None, 403, "the Host header must name this machine", {"Host": "127.evil.example"}),
    # Heads past their caps.
    ("GET", "/api/info", None, 431, "more than 100 header lines", {f"X-{i}": "1" for i in range(200)}),
    ("GET", "/api/info", None, 431, "the request's head is larger than 16 KiB", {"X-Big": "y" * (20 << 10)}),
    ("GET", "/api/info?" + "q" * (10 << 10), None, 414, "the request line is longer than 8192 bytes"),
]


@test("bad input gets a 4xx answer with one line and changes nothing")
def _():
    mark = desk.json("/api/state")["deliveredTotal"]
    for method, path, body, status, why, *headers in BAD:
        got, text = desk.request(method, path, body, *headers)
        text = text.decode()
        assert got == status and text.startswith(why) and text.count("\n") == 1, (path, body if len(str(body)) < 80
                                                                                   else "...", got, text)
    assert desk.json("/api/state")["deliveredTotal"] == mark
    # The server's own origin and loopback names are served.
    for headers in [{"Origin": desk.base}, {"Host": f"localhost:{desk.port}"}, {"Host": f"[::1]:{desk.port}"}]:
        got, text = desk.request("POST", "/api/click", {"x": 700, "y": 600}, headers)
        assert got == 200, (headers, got, text)


def answer_of(sock):
    """What the server sent on a socket until it closed it."""
    got = b""
    try:
        while chunk := sock.recv(65536):
            got += chunk
    except OSError:
        pass
    return got


@test("slow clients are cut off at the request's deadline while others are served")
def _():
    # Twelve clients (as many as the server answers at once) that send one
    # byte of their head a second, as long as the server lets them.
    slow = [socket.create_connection(("127.0.0.1", desk.port)) for _ in range(12)]
    started, ended = time.monotonic(), {}
    head = b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"y" * 100
    asked = []
    try:
        for i in range(int(10 * SCALE)):  # bounded: ten seconds (scaled) at most
            for s in slow:
                if s not in ended:
                    try:
                        s.send(head[i:i + 1])
                    except OSError:
                        ended[s] = (time.monotonic() - started, b"")
            if i == 1:  # while they trickle, another request is served at once
                began = time.monotonic()
                assert desk.json("/api/info")["inject"] is True
                asked.append(time.monotonic() - began)
            wait_until = time.monotonic() + 1
            while len(ended) < len(slow) and (left := wait_until - time.monotonic()) > 0:
                readable, _, _ = select.select([s for s in slow if s not in ended], [], [], left)
                for s in readable:
                    ended[s] = (time.monotonic() - started, answer_of(s))
            if len(ended) == len(slow):
                break
        took = max(t for t, _ in ended.values()) if len(ended) == len(slow) else None
        print(f"  12 slow clients cut off after {took and round(took, 2)} s; another request took "
              f"{round(asked[0] * 1000)} ms")
        assert took is not None and took < 3 * SCALE, ("the slow clients were not cut off", len(ended))
        assert asked[0] < 1 * SCALE, asked
        assert all(b"200 OK" not in answer for _, answer in ended.values()), ended
        assert any(answer.startswith(b"HTTP/1.1 408") for _, answer in ended.values()), ended
    finally:
        for s in slow:
            s.close()


@test("a flood of idle connections leaves room for a fresh request and for the host's files")
def _():
    crowded = Host(files=256)  # the server may keep 64 descriptors of those
    idle = []
    try:
        before = crowded.descriptors()
        limit = resource.getrlimit(resource.RLIMIT_NOFILE)
        if limit[0] < 2200:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, limit[1]), limit[1]))
        for _ in range(2000):
            idle.append(socket.create_connection(("127.0.0.1", crowded.port), timeout=10 * SCALE))
        held = crowded.descriptors() - before
        began = time.monotonic()
        assert crowded.json("/api/info")["inject"] is True
        took = time.monotonic() - began
        print(f"  2,000 idle connections: the server holds {held} descriptors; a fresh request took "
              f"{round(took * 1000)} ms")
        assert took < 1 * SCALE, took
        assert held <= 64 + 8, held
        assert crowded.opens_files() == "open: ok"
    finally:
        for s in idle:
            s.close()
        crowded.close()


@test("the host's end stops the server")
def _():
    other = Host(by_variable=False)
    port = other.port
    assert other.json("/api/info")["inject"] is True
    assert other.close() == 0
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        raise AssertionError("the port still answers after the host ended")
    except ConnectionRefusedError:
        pass


@test("a host without the library is view-only")
def _():
    view_only = Host("--view-only")
    try:
        assert view_only.json("/api/info") == {"inject": False}
        status, text = view_only.request("POST", "/api/inject/key", {"keyCode": 0})
        assert status == 409 and text.decode().startswith("view-only"), (status, text)
    finally:
        view_only.close()


SECRET = "s3cret-Token_for-tests"


@test("an address that is not loopback is refused without a token")
def _():
    env = dict(os.environ)
    env.pop("VT_HEADLESS_SERVE_TOKEN", None)
    run = subprocess.run([HOST, "--serve", "0.0.0.0:0"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=30 * SCALE)
    assert run.returncode == 1 and b"0.0.0.0 is not a loopback address" in run.stderr, run
    assert run.stderr.count(b"\n") == 1, run.stderr


@test("with a token every request must carry it; without it nothing changes")
def _():
    guarded = Host(env={"VT_HEADLESS_SERVE_TOKEN": SECRET}, by_variable=False, serve="0.0.0.0:0")
    try:
        bearer = {"Authorization": "Bearer " + SECRET}
        clicks = lambda: json.loads(guarded.request("GET", f"/api/clicks/{guarded.window}", headers=bearer)[1])
        for headers, path in [({}, "/api/click"), ({"Authorization": "Bearer wrong"}, "/api/click"),
                              ({"Authorization": "Bearer " + SECRET[:-1]}, "/api/click"),
                              ({"Authorization": SECRET}, "/api/click"), ({}, "/api/click?token=nope"),
                              ({}, "/"), ({}, "/api/state"), ({}, "/api/live")]:
            method = "POST" if path.startswith("/api/click") else "GET"
            status, text = guarded.request(method, path, {"x": 300, "y": 250} if method == "POST" else None, headers)
            assert status == 401 and SECRET.encode() not in text, (headers, path, status, text)
        assert clicks() == {"result": 0}
        assert guarded.request("POST", "/api/click", {"x": 300, "y": 250}, bearer)[0] == 200
        assert guarded.request("POST", "/api/click?token=" + SECRET, {"x": 300, "y": 250})[0] == 200
        assert clicks() == {"result": 2}
        assert SECRET not in guarded.stderr()
    finally:
        guarded.close()


@test("every host ended cleanly")
def _():
    assert desk.close() == 0 and not unclean, unclean


print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
