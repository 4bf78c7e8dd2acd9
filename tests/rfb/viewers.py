"""The VNC host with viewers that nobody here wrote, each in a process of its
own: vncsnapshot (RFB 3.3, no authentication) and gvnccapture (VeNCrypt with
TLS and a password). The test watches and drives the host's desktop over the
desktop's HTTP control API, as the person at the machine.

/usr/bin/python3 viewers.py HOST_PROGRAM CASE
CASE: snapshot, refused, second, password. Exits 77 (skipped) with a line
saying why when the viewer cannot start here.
"""
import json
import os
import pwd
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import urllib.request

SKIP = 77
SCALE = float(os.environ.get("VT_LIVE_TIME_SCALE", "1"))
CONSENT_TITLE = "Veltrane — Fernwartung"
WAITING = "Waiting for a technician"


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIP)


try:
    from PIL import Image
except ImportError:
    skip("python3-pil is not installed (./run test installs it)")


def until(what, seconds, probe):
    deadline = time.monotonic() + seconds * SCALE
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds * SCALE:.0f} s")
        time.sleep(0.05)


class Host:
    """rfb-host on a desktop of its own, its home and files in a folder of
    its own, serving at free loopback ports."""

    running = []

    def __init__(self, program, *args):
        Host.running.append(self)
        self.dir = tempfile.mkdtemp(prefix="vt-rfb-")
        env = dict(os.environ, HOME=self.dir, VT_HEADLESS_SERVE="127.0.0.1:0",
                   VT_HEADLESS_SERVE_PORT_FILE=self.path("http"),
                   VT_HEADLESS_STATE=self.path("desktop-state"))
        self.out = open(self.path("out.log"), "w+")
        self.proc = subprocess.Popen([program, "--port", "0", "--port-file", self.path("port"), "--scenery",
                                      "--consent-seconds", "60", *args],
                                     cwd=self.dir, env=env, stdout=self.out, stderr=subprocess.STDOUT)
        self.port = int(until("the host's port", 20, lambda: self.read("port")))
        self.http = int(until("the desktop's port", 20, lambda: self.read("http")))
        self.windows = [int(line.split()[1]) for line in self.log().splitlines() if line.startswith("window ")]

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read().strip()
        except OSError:
            return ""

    def log(self):
        self.out.flush()
        return self.read("out.log")

    def get(self, what):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.http}/api/{what}", timeout=30 * SCALE) as r:
            return r.read()

    def post(self, what, body):
        req = urllib.request.Request(f"http://127.0.0.1:{self.http}/api/{what}", data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30 * SCALE) as r:
            return json.loads(r.read())["result"]

    def state(self):
        return json.loads(self.get("state"))

    def desktop_windows(self):
        return json.loads(self.get("windows"))

    def titled(self, title):
        return [w for w in self.desktop_windows() if w["visible"] and w["title"] == title]

    def capture_view(self):
        path = self.path("capture.png")
        with open(path, "wb") as f:
            f.write(self.get("screens/0/capture.png"))
        return Image.open(path).convert("RGB")

    def answer_consent(self, button):
        until("the consent dialog", 30, lambda: self.titled(CONSENT_TITLE))
        assert self.post("press", {"title": button}) == 0, f"no {button} button"

    def traces(self):
        """What a session may leave behind on the desktop."""
        state = self.state()
        shown = sorted((w["title"], w["level"]) for w in self.desktop_windows()
                       if w["visible"] and w["owner"] == "library")
        return {"streams": len(state["streams"]), "runLoopSources": state.get("runLoopSources"),
                "pictures": state["desktopPictures"], "libraryWindows": shown}

    def panel_says(self, text):
        def has(view):
            return text in (view.get("text") or view.get("title") or "") or any(has(v) for v in view["subviews"])
        return any(has(w["contentView"]) for w in self.desktop_windows() if w["owner"] == "library")

    def stop(self):
        self.proc.terminate()
        try:
            code = self.proc.wait(30 * SCALE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = "killed"
        log = self.log()
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        assert code == 0, f"the host ended with {code}:\n{log}"
        return log


viewers = []


def start(argv):
    viewers.append(subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
    return viewers[-1]


def vncsnapshot(host, out, *extra):
    if not shutil.which("vncsnapshot"):
        skip("vncsnapshot is not installed (./run test installs it)")
    return start(["vncsnapshot", "-quality", "100", *extra, f"127.0.0.1::{host.port}", out])


def finish(proc, seconds=60):
    try:
        out, _ = proc.communicate(timeout=seconds * SCALE)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    return proc.returncode, out


def flat_spots(host):
    """A spot of each of the other application's flat windows on screen 0,
    in pixels, clear of every window in front of it (the host's panel covers
    part of the first, and its rows change during a session)."""
    scale = host.state()["screens"][0]["scale"]
    margin = 24 / scale
    spots, front = [], []
    for w in host.desktop_windows():  # front to back
        if not w["visible"]:
            continue
        x, y, width, height = w["displayFrame"]
        if w["id"] in host.windows:
            sx, sy = x + width * 0.2, y + height * 0.8
            covered = [c for c in front if c[0] - margin < sx < c[0] + c[2] + margin
                       and c[1] - margin < sy < c[1] + c[3] + margin]
            assert not covered, f"window {w['id']}'s spot lies under a window in front: {covered}"
            spots.append((sx * scale, sy * scale))
        front.append((x, y, width, height))
    assert len(spots) == len(host.windows), "the scenery's windows are not all shown"
    return spots


def assert_matches(picture, capture, spots, tolerance=2):
    assert picture.size == capture.size, f"the viewer got {picture.size}, the screen is {capture.size}"
    for x, y in spots:
        for dx, dy in ((0, 0), (-20, -20), (20, 20)):
            p = (int(x + dx), int(y + dy))
            a, b = picture.getpixel(p), capture.getpixel(p)
            assert all(abs(i - j) <= tolerance for i, j in zip(a, b)), f"at {p}: the viewer shows {a}, the screen {b}"


def case_snapshot(program):
    host = Host(program)
    before = host.traces()
    shot = os.path.join(host.dir, "snap.jpg")
    viewer = vncsnapshot(host, shot)
    host.answer_consent("Zulassen")
    code, out = finish(viewer)
    assert code == 0, f"vncsnapshot failed:\n{out}"
    assert_matches(Image.open(shot).convert("RGB"), host.capture_view(), flat_spots(host))
    until("the session's end", 30, lambda: "ended" in host.log())
    until("every trace of the session undone", 30, lambda: host.traces() == before)
    assert host.panel_says(WAITING), "the panel's status did not come back"
    host.stop()


def case_refused(program):
    host = Host(program)
    before = host.traces()
    viewer = vncsnapshot(host, os.path.join(host.dir, "snap.jpg"))
    host.answer_consent("Ablehnen")
    code, out = finish(viewer)
    assert code != 0, f"vncsnapshot got a picture although the connection was refused:\n{out}"
    assert "refused the connection" in out, f"vncsnapshot was not told why:\n{out}"
    assert host.traces() == before, "a refused viewer left a trace"
    assert "session with" not in host.log(), host.log()
    host.stop()


def case_second(program):
    host = Host(program)
    first = vncsnapshot(host, os.path.join(host.dir, "first.jpg"), "-count", "100000", "-fps", "1")
    host.answer_consent("Zulassen")
    until("the first session", 30, lambda: "session with" in host.log())
    code, out = finish(vncsnapshot(host, os.path.join(host.dir, "second.jpg")))
    if first.poll() is not None:
        raise AssertionError(f"the first viewer ended with {first.returncode}:\n{first.communicate()[0]}")
    assert code != 0 and "Another technician is connected" in out, f"the second viewer was not refused:\n{out}"
    assert len(host.titled(CONSENT_TITLE)) == 0, "the second viewer was asked about"
    first.kill()
    finish(first)
    until("the first session's end", 30, lambda: "ended" in host.log())
    # A new connection is asked about again.
    third = vncsnapshot(host, os.path.join(host.dir, "third.jpg"))
    host.answer_consent("Zulassen")
    code, out = finish(third)
    assert code == 0, f"the next viewer was not served:\n{out}"
    host.stop()


def gvnccapture(host, home, password, out):
    """gvnccapture, which logs in over VeNCrypt (TLS, user name and password).
    It reads the certificate authority from the user's real home folder
    (the password database's, not $HOME), so it runs in a mount namespace of
    its own with a folder of the test's over that home."""
    import pty
    if not shutil.which("gvnccapture"):
        skip("gvnccapture is not installed (./run test installs gvncviewer)")
    real_home = pwd.getpwuid(os.getuid()).pw_dir
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        skip("gvnccapture needs a mount namespace of its own for its certificate folder (run as root)")
    master, slave = pty.openpty()
    # gvnccapture reads the password from a terminal: a pseudo-terminal here.
    proc = subprocess.Popen(["unshare", "-m", "sh", "-c",
                             f'mount --bind "$0" "$1" && exec gvnccapture 127.0.0.1:{host.port - 5900} "$2"',
                             home, real_home, out], stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    viewers.append(proc)
    os.close(slave)
    text, sent = b"", 0
    deadline = time.monotonic() + 60 * SCALE
    # Until gvnccapture ends: a helper it started may keep the terminal open.
    while time.monotonic() < deadline and proc.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            text += chunk
        if sent == 0 and b"Username:" in text:
            os.write(master, b"anna\n")
            sent = 1
        # gvnccapture turns the echo off after it shows "Password:" and that
        # change throws away what the terminal holds unread: the password is
        # typed once the echo is off.
        if sent == 1 and b"Password:" in text and not termios.tcgetattr(master)[3] & termios.ECHO:
            os.write(master, password.encode() + b"\n")
            sent = 2
    os.close(master)
    try:
        proc.wait(10 * SCALE)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return proc.returncode, text.decode(errors="replace")


def case_password(program):
    work = tempfile.mkdtemp(prefix="vt-rfb-tls-")
    try:
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".pki", "CA"))
        shutil.copy(cert, os.path.join(home, ".pki", "CA", "cacert.pem"))
        secret = "correct horse 7"
        with open(os.path.join(work, "password"), "w") as f:
            f.write(secret + "\n")
        host = Host(program, "--password-file", os.path.join(work, "password"), "--tls-cert", cert, "--tls-key", key)
        before = host.traces()

        # A wrong password is refused by the login: the person at the
        # machine is never asked.
        import threading
        result = {}
        viewer = threading.Thread(target=lambda: result.update(
            zip(("code", "out"), gvnccapture(host, home, "wrong " + secret, os.path.join(work, "bad.png")))),
            daemon=True)
        viewer.start()
        while viewer.is_alive():
            assert not host.titled(CONSENT_TITLE), "a viewer without the password was asked about"
            time.sleep(0.05)
        assert result["code"] != 0 and not os.path.exists(os.path.join(work, "bad.png")), \
            f"a wrong password was let in:\n{result['out']}"
        assert "gave a wrong user name or password" in host.log(), \
            f"the wrong password did not reach the login:\n{result['out']}"
        until("the refused viewer gone", 30, lambda: host.traces() == before)

        # The right password: the person at the machine is asked, with the
        # technician's name, and the picture is the screen.
        result = {}
        viewer = threading.Thread(target=lambda: result.update(
            zip(("code", "out"), gvnccapture(host, home, secret, os.path.join(work, "good.png")))), daemon=True)
        viewer.start()
        host.answer_consent("Zulassen")
        viewer.join(90 * SCALE)
        assert result.get("code") == 0, f"the right password was refused:\n{result.get('out')}"
        assert_matches(Image.open(os.path.join(work, "good.png")).convert("RGB"), host.capture_view(),
                       flat_spots(host))
        log = host.stop()
        assert "session with anna" in log, log
        assert secret not in log, "the password was written out"
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    program, case = sys.argv[1:3]
    try:
        globals()[f"case_{case}"](program)
    except BaseException:
        for viewer in viewers:
            if viewer.poll() is None:
                viewer.kill()
                viewer.communicate()
        for host in Host.running:
            if not host.out.closed:
                print(f"the host's output:\n{host.log()[-4000:]}")
                try:
                    host.stop()
                except AssertionError:
                    pass
        raise
    print(f"ok: {case}")


if __name__ == "__main__":
    main()
