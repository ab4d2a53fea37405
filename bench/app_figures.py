#!/usr/bin/env python3
"""The client's start-up, idle memory and "load more" figures, measured on the
real client against the demo service under the display given in DISPLAY
(bench/run.sh runs this under a virtual one). The client's pages are driven
through Chromium's remote debugging protocol (QTWEBENGINE_REMOTE_DEBUGGING).

Usage: app_figures.py <client binary> <demo service binary>
Prints one line per figure ending in "ok" or "MISS", then "APP-GOALS met all".
"""
import base64
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

# Loaded, and its calls to the client work (the page's "app" object is there).
USABLE = "document.readyState === 'complete' && typeof app !== 'undefined'"
GOALS = {"start": 1200.0, "idle": 250.0, "more": 1000.0, "idle_cpu": 1.0}  # ms, MiB, ms, % of a core
# Without a touch for this long the home page's banners stop (assets/js/main.js).
BANNER_IDLE_S = 30
IDLE_CPU_S = 60


class Page:
    """One page target, spoken to over a bare WebSocket (text frames only)."""

    def __init__(self, ws_url):
        host_port, path = ws_url[len("ws://"):].split("/", 1)
        host, port = host_port.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError("no WebSocket")
        self.next_id = 0

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
        else:
            head += bytes([0x80 | 127]) + n.to_bytes(8, "big")
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise RuntimeError("connection closed")
            out += chunk
        return out

    def _recv(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = int.from_bytes(self._read(2), "big")
            elif n == 127:
                n = int.from_bytes(self._read(8), "big")
            payload = self._read(n)
            message += payload
            if b0 & 0x80:
                return message.decode(errors="replace")

    def eval(self, expression):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": "Runtime.evaluate",
                               "params": {"expression": expression, "returnByValue": True}}))
        while True:
            answer = json.loads(self._recv())
            if answer.get("id") == self.next_id:
                return answer.get("result", {}).get("result", {}).get("value")


def targets(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json", timeout=2) as r:
            return json.load(r)
    except Exception:
        return []


def wait_page(port, file_name, condition, timeout=60.0):
    """The page target showing file_name once the condition holds in it."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for t in targets(port):
            if t.get("type") == "page" and t.get("url", "").endswith(file_name):
                try:
                    page = Page(t["webSocketDebuggerUrl"])
                    while time.monotonic() < end:
                        if page.eval(condition) is True:
                            return page
                        time.sleep(0.01)
                except Exception:
                    pass
        time.sleep(0.01)
    return None


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def rollup(pid):
    """The kB figures of /proc/<pid>/smaps_rollup by name (Pss, Pss_Anon, ...)."""
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                out[parts[0][:-1]] = int(parts[1])
    return out


def role(pid, root):
    """What a process of the client is: the client itself, or the engine's
    --type (its renderers are forked from a zygote and keep its command line,
    so a zygote's child is a renderer)."""
    if pid == root:
        return "client"
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
        with open(f"/proc/{pid}/stat") as f:
            ppid = int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return "?"
    kind = next((a[7:].decode() for a in args if a.startswith(b"--type=")), "other")
    if kind == "zygote" and ppid != root:
        return "renderer"
    return kind


def pss_mib(pid, parts=None):
    """Sum of proportional set sizes over the process and all it started;
    with parts, also one (role, Pss, Pss_Anon, Pss_File, Pss_Shmem) per process."""
    total = 0
    for p in descendants(pid):
        try:
            r = rollup(p)
        except OSError:
            continue
        total += r.get("Pss", 0)
        if parts is not None:
            parts.append((role(p, pid),) + tuple(r.get(k, 0) / 1024.0 for k in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")))
    return total / 1024.0


def tree_cpu_s(pid):
    """CPU seconds (user and system) used so far by the process and all it started."""
    tick = os.sysconf("SC_CLK_TCK")
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / tick


class Client:
    def __init__(self, binary, service_url):
        self.port = free_port()
        # A home of its own: no client of the member (or of another run) to
        # hand over to, and the same empty engine cache for every start.
        self.home = tempfile.mkdtemp(prefix="tavirel-bench-")
        env = dict(os.environ, TAVIREL_SERVICE_URL=service_url, QTWEBENGINE_REMOTE_DEBUGGING=str(self.port),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu")
        if os.getuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(timeout=20)
        except Exception:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.home, ignore_errors=True)


def line(what, value, unit, goal):
    ok = value is not None and value <= goal
    shown = "missing" if value is None else f"{value:.1f} {unit}"
    print(f"{what:<44} {shown:>14} {'<= %g %s' % (goal, unit):>14}  {'ok' if ok else 'MISS'}", flush=True)
    return ok


def main():
    client_bin, demo_bin = sys.argv[1], sys.argv[2]
    port_file = tempfile.mktemp()
    demo = subprocess.Popen([demo_bin, "--host", "127.0.0.1", "--port", "0", "--port-file", port_file, "--quiet"])
    try:
        for _ in range(100):
            if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                break
            time.sleep(0.1)
        service_url = "http://127.0.0.1:" + open(port_file).read().strip()

        # Start to a usable login form: a fresh client each time, median of three.
        starts = []
        for _ in range(3):
            c = Client(client_bin, service_url)
            page = wait_page(c.port, "login.html", USABLE + " && !!document.getElementById('login_form')")
            if page:
                starts.append((time.monotonic() - c.started) * 1000)
            c.stop()
            time.sleep(1)

        # Signed in and idle at home; then "load more"; then idle again.
        idle = more = idle_cpu = None
        more_count = 0
        parts = []
        c = Client(client_bin, service_url)
        page = wait_page(c.port, "login.html", USABLE + " && !!document.getElementById('login_form')")
        if page:
            page.eval("document.getElementById('email').value='demo@tavirel.id';"
                      "document.getElementById('kata_sandi').value='demo1234';"
                      "document.querySelector('#login_form button[type=submit]').click();true")
            home = wait_page(c.port, "index.html", USABLE + " && document.querySelectorAll('.section-item').length>0")
            if home:
                time.sleep(8)  # settle: every pane loaded, nothing in flight
                idle = pss_mib(c.proc.pid, parts)
                before = home.eval("document.querySelectorAll('.section-item').length")
                t = time.monotonic()
                home.eval("document.getElementById('loadMore').click();true")
                end = t + 30
                while time.monotonic() < end:
                    n = home.eval("document.querySelectorAll('.section-item').length")
                    if n and n > before:
                        more = (time.monotonic() - t) * 1000
                        more_count = n - before
                        break
                    time.sleep(0.005)
                # Nobody at the window: once the banners have stopped, a minute's CPU over every process.
                time.sleep(BANNER_IDLE_S + 5)
                before_cpu, t0 = tree_cpu_s(c.proc.pid), time.monotonic()
                time.sleep(IDLE_CPU_S)
                idle_cpu = 100.0 * (tree_cpu_s(c.proc.pid) - before_cpu) / (time.monotonic() - t0)
        c.stop()

        met = 0
        met += line("start to usable login form (median of 3)", statistics.median(starts) if starts else None, "ms",
                    GOALS["start"])
        met += line("client idle at home, PSS of all processes", idle, "MiB", GOALS["idle"])
        for kind, pss, anon, mapped, shared in sorted(parts, key=lambda x: -x[1]):
            print(f"  {kind:<12} {pss:6.1f} MiB (anon {anon:.1f}, file {mapped:.1f}, shmem {shared:.1f})", flush=True)
        met += line(f"load more ({more_count} sections)", more, "ms", GOALS["more"])
        met += line(f"idle at home, CPU of all processes over {IDLE_CPU_S} s", idle_cpu, "%", GOALS["idle_cpu"])
        print(f"  (measured from {BANNER_IDLE_S + 5} s after the last touch: the banners stop after {BANNER_IDLE_S} s"
              " without one, and while the window is hidden or minimised)", flush=True)
        print(f"APP-GOALS {met} 4")
    finally:
        demo.terminate()
        demo.wait()
        if os.path.exists(port_file):
            os.remove(port_file)


if __name__ == "__main__":
    main()
