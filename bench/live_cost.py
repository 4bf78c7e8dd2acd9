"""What serving the desktop live costs its host: CPU (in cores) and bytes a
second, on a 1440 x 900 screen at 2x, measured on the host process alone.

Cases: the pointer moving at 30 frames a second without a server, with a
server and no page, with one page subscribed to the live stream; a still
screen with one page and without; and the pointer leaving a trail of small
windows (pixels change at each frame) without a server and with a page. Each case runs REPEAT times (the machine is shared:
compare within one run).

python3 bench/live_cost.py build/bin/live-host [SECONDS] [REPEAT]"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HOST = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10
REPEAT = int(sys.argv[3]) if len(sys.argv) > 3 else 3
TICK = os.sysconf("SC_CLK_TCK")


def cpu(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def run(serve, page, moving, trail=False):
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ)
        port_file = os.path.join(d, "port")
        if serve:
            env.update(VT_HEADLESS_SERVE="127.0.0.1:0", VT_HEADLESS_SERVE_PORT_FILE=port_file)
        host = subprocess.Popen([HOST, "--move-pointer", str(SECONDS)] + (["--trail"] if trail else []), env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        host.stdout.readline()  # "window N": the desktop is up
        received = [0]
        stream = None
        if page:
            deadline = time.monotonic() + 10
            while not os.path.exists(port_file) and time.monotonic() < deadline:
                time.sleep(0.02)
            port = int(open(port_file).read())
            stream = urllib.request.urlopen(f"http://127.0.0.1:{port}/api/live", timeout=30)

            def read():
                try:
                    while chunk := stream.read1(65536):
                        received[0] += len(chunk)
                except (OSError, ValueError, AttributeError):  # closed
                    pass
            threading.Thread(target=read, daemon=True).start()
        time.sleep(2)  # the first full frames go out and the desktop settles
        before, sent, started = cpu(host.pid), received[0], time.monotonic()
        if moving:
            host.stdin.write("go\n")
            host.stdin.flush()
            host.stdout.readline()  # "moved"
        else:
            time.sleep(SECONDS)
        elapsed = time.monotonic() - started
        cores, rate = (cpu(host.pid) - before) / elapsed, (received[0] - sent) / elapsed
        if stream:
            stream.close()
        host.stdin.close()
        host.wait(timeout=30)
        return cores, rate


CASES = [("pointer moving, no server", False, False, True),
         ("pointer moving, server, no page", True, False, True),
         ("pointer moving, server, one page", True, True, True),
         ("still screen, server, one page", True, True, False),
         ("still screen, server, no page", True, False, False),
         ("pointer leaving a trail, no server", False, False, True, True),
         ("pointer leaving a trail, one page", True, True, True, True)]
for name, *case in CASES:
    runs = [run(*case) for _ in range(REPEAT)]
    cores = [r[0] for r in runs]
    rates = [r[1] for r in runs]
    print(f"{name:34s} cores: median {statistics.median(cores):.4f} (runs {', '.join(f'{c:.4f}' for c in cores)})"
          f"   bytes/s: median {statistics.median(rates):.0f}", flush=True)
