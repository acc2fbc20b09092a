"""The real ternox-hill serve, started and stopped by the tests on 127.0.0.1, and the hills
it serves, made by the real ternox-hill init and add. Every wait is bounded in time."""

import http.client
import json
import os
import re
import select
import signal
import sqlite3
import subprocess
import tempfile
import time
import uuid

HILL = os.environ.get("TERNOX_HILL", "ternox-hill")
BATTLE = os.environ.get("TERNOX_BATTLE", "ternox-battle")
PROGRAMS = os.environ.get("TERNOX_PROGRAMS", "programs")


def sample(name, ext=".prg"):
    return os.path.join(PROGRAMS, name + ext)


def run(*args, check=True, timeout=120):
    done = subprocess.run([*args], capture_output=True, timeout=timeout)
    if check and done.returncode != 0:
        raise AssertionError(f"{args}: {done.returncode}\n{done.stderr.decode()}")
    return done


def make_hill(folder, name, programs, size=5, rounds=4, max_cycles=3000, seed=7):
    path = os.path.join(folder, name + ".db")
    run(HILL, "init", path, "--size", str(size), "--rounds", str(rounds),
        "--max-cycles", str(max_cycles), "--seed", str(seed))
    if programs:
        run(HILL, "add", path, *programs)
    return path


def query(path, sql, *values):
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
        return db.execute(sql, values).fetchall()


def wait_until(what, predicate, seconds=30, step=0.05):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"not within {seconds} s: {what}")


class Answer:
    def __init__(self, response, body):
        self.status = response.status
        self.headers = {k.lower(): v for k, v in response.getheaders()}
        self.body = body
        self.text = body.decode("utf-8", "replace")

    def json(self):
        return json.loads(self.body)


def multipart(fields, files=()):
    boundary = "----ternox" + uuid.uuid4().hex
    out = b""
    for name, value in fields.items():
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                ).encode() + (value if isinstance(value, bytes) else value.encode()) + b"\r\n"
    for name, filename, content in files:
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; "
                f"filename=\"{filename}\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                ).encode() + content + b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return out, "multipart/form-data; boundary=" + boundary


class Server:
    """ternox-hill serve on a free port of the loopback; its log kept in a file."""

    def __init__(self, hills, *options, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="ternox-serve-")
        self.log_path = os.path.join(self.folder, f"serve-{uuid.uuid4().hex[:6]}.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [HILL, "serve", *hills, "--listen", "127.0.0.1:0", *options],
            stdout=subprocess.PIPE, stderr=self.log)
        ready, _, _ = select.select([self.process.stdout], [], [], 15)
        line = self.process.stdout.readline().decode() if ready else ""
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.process.kill()
            raise AssertionError("the server did not start: " + line + self.log_text())
        self.port = int(found.group(1))

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request(self, method, path, body=None, headers=None, timeout=15):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return Answer(response, response.read())
        finally:
            connection.close()

    def get(self, path, headers=None):
        return self.request("GET", path, headers=headers)

    def submit(self, hill, source=None, author="tester", secret=None, file=None, api=True,
               headers=None):
        fields = {"author": author}
        if source is not None:
            fields["source"] = source
        if secret is not None:
            fields["secret"] = secret
        body, kind = multipart(fields, [("file", file[0], file[1])] if file else [])
        return self.request("POST", f"/api/{hill}/submit" if api else f"/{hill}/submit",
                            body=body, headers={"Content-Type": kind, **(headers or {})})

    def wait_done(self, hill, entry, seconds=60):
        return wait_until(f"entry {entry} fought",
                          lambda: (lambda e: e if e["state"] != "queued" else None)(
                              self.get(f"/api/{hill}/queue/{entry}").json()), seconds)

    def stop(self, sig=signal.SIGTERM, seconds=15):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(seconds)
        finally:
            self.process.stdout.close()
            self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.process.stdout.close()
        self.log.close()
