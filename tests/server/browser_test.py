"""The online hill as a player meets it: a real headless Chromium, driven over its DevTools
pipe, submits a program through the form, sees the error page of a broken one, opens the
standings and plays a round in the viewer, whose canvas must show the machines at the cells
the runner's --dump names. The screenshots are kept in the folder given (default: a temporary
one) to be looked at."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from serverlib import BATTLE, Server, make_hill, run, sample, wait_until  # noqa: E402

SHOTS = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None
ARROWS = {"←": 1, "↑": 2, "→": 3, "↓": 4}


class Chromium:
    """Chromium with its DevTools protocol on a pipe: commands on fd 3, answers on fd 4."""

    def __init__(self, profile):
        to_browser = os.pipe()
        from_browser = os.pipe()
        self.out = os.fdopen(to_browser[1], "wb", buffering=0)
        self.inp = os.fdopen(from_browser[0], "rb", buffering=0)
        options = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
                   "--force-color-profile=srgb", "--hide-scrollbars", "--window-size=1100,900"]
        if os.geteuid() == 0:
            options.append("--no-sandbox")

        def pipes():
            os.dup2(to_browser[0], 3)
            os.dup2(from_browser[1], 4)

        with open(os.path.join(profile, "log"), "wb") as log:
            self.process = subprocess.Popen(["chromium", *options, "about:blank"],
                                            pass_fds=(3, 4), preexec_fn=pipes,
                                            stdout=subprocess.DEVNULL, stderr=log)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.next_id = 0
        self.buffer = b""
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.call("Page.enable", session=True)
        self.call("Runtime.enable", session=True)
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=1100, height=900,
                  deviceScaleFactor=1, mobile=False)

    def message(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise AssertionError("Chromium did not answer")
            chunk = self.inp.read(65536)
            if not chunk:
                raise AssertionError("Chromium closed its pipe")
            self.buffer += chunk
        text, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(text)

    def call(self, method, session=False, **params):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params}
        if session:
            request["sessionId"] = self.session
        self.out.write(json.dumps(request).encode() + b"\0")
        deadline = time.monotonic() + 30
        while True:
            answer = self.message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise AssertionError(f"{method}: {answer['error']}")
                return answer["result"]
            self.events.append(answer)

    def wait_event(self, name, seconds=20):
        deadline = time.monotonic() + seconds
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == name:
                    del self.events[i]
                    return event
            self.events.append(self.message(deadline))

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", session=True, url=url)
        self.wait_event("Page.loadEventFired")

    def eval(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression,
                           returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def submit_form(self, source, author):
        """Fills the form as a player would and sends it; waits for the answer's page."""
        self.events.clear()
        self.eval("document.getElementById('source').value = " + json.dumps(source)
                  + "; document.getElementById('author').value = " + json.dumps(author)
                  + "; document.querySelector('form.submit input[type=submit]').click(); true")
        self.wait_event("Page.loadEventFired")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def close(self):
        try:
            self.call("Browser.close")
        except AssertionError:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.out.close()
        self.inp.close()


def pixels(png):
    """The screenshot as (width, height, rgb bytes), through ImageMagick."""
    ppm = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True,
                         check=True, timeout=60).stdout
    parts = ppm.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4][-width * height * 3:]


def dumped(seed, cycles, first, second):
    text = run(BATTLE, "--seed", str(seed), "--max-cycles", str(cycles), "--dump", first,
               second).stdout.decode()
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip().startswith("x   y"))
    machines = {}
    for line in lines[start + 1:]:
        fields = line.split()
        if len(fields) < 6 or fields[3] not in ARROWS:
            break
        machines[(int(fields[0]), int(fields[1]))] = int(fields[2])
    return machines


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ternox-browser-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.shots = SHOTS or self.dir
        os.makedirs(self.shots, exist_ok=True)

    def test_a_player_submits_sees_an_error_opens_the_standings_and_plays_a_round(self):
        hill = make_hill(self.dir, "arena", [sample("replicator"), sample("hunter")], rounds=3,
                         max_cycles=2500)
        profile = os.path.join(self.dir, "profile")
        os.mkdir(profile)
        with Server([hill]) as server:
            site = f"http://127.0.0.1:{server.port}"
            browser = Chromium(profile)
            self.addCleanup(browser.close)

            # 1. A program through the form: queued, then fought.
            browser.open(site + "/arena/submit")
            with open(sample("bomber", ".tsm")) as f:
                browser.submit_form(f.read(), "Chromium")
            text = browser.eval("document.body.innerText")
            self.assertIn("Your program is in the queue as entry 1", text)
            browser.screenshot(os.path.join(self.shots, "queued.png"))
            done = server.wait_done("arena", 1)
            self.assertEqual(done["state"], "done")

            # 2. A broken source: the error page with the assembler's messages, nothing queued.
            browser.open(site + "/arena/submit")
            browser.submit_form(".name Broken\n    scn\n    jmp nowhere\n", "Chromium")
            text = browser.eval("document.body.innerText")
            self.assertIn("does not assemble; nothing was queued", text)
            self.assertRegex(text, r"source\.tsm:3:\d+: error: ")
            browser.screenshot(os.path.join(self.shots, "error.png"))
            self.assertEqual(len(server.get("/api/arena/queue").json()["recent"]), 1)

            # 3. The standings: three programs, Bomber among them with its author.
            browser.open(site + "/arena/")
            rows = browser.eval("[...document.querySelectorAll('table.standings tr')]"
                                ".slice(1).map(r => r.innerText)")
            self.assertEqual(len(rows), 3, rows)
            self.assertTrue(any("Bomber" in r and "Chromium" in r for r in rows), rows)
            browser.screenshot(os.path.join(self.shots, "standings.png"))

            # 4. The viewer at cycle 60 shows the runner's --dump of 60 cycles, then plays.
            pairing = done["results"][0]
            files = []
            for number in (pairing["against"], done["program"]):
                path = os.path.join(self.dir, f"{number}.prg")
                with open(path, "wb") as f:
                    f.write(server.get(f"/arena/programs/{number}.prg").body)
                files.append(path)
            cycle = 60
            browser.open(f"{site}/arena/watch/{pairing['pairing']}/1#c{cycle}")
            wait_until("the viewer is ready", lambda: browser.eval(
                "document.getElementById('viewer').dataset.ready === 'yes'"), 20)
            self.assertEqual(browser.eval("document.getElementById('cycle').textContent"),
                             str(cycle))
            box = browser.eval("(() => { const r = document.getElementById('arena')"
                               ".getBoundingClientRect(); return [r.left, r.top]; })()")
            colours = browser.eval("[1, 2].map(k => document.getElementById('viewer')"
                                   ".dataset['colour' + k])")
            shot = browser.screenshot(os.path.join(self.shots, "viewer.png"))
            width, _, rgb = pixels(shot)
            expected = dumped(pairing["seed"], cycle, *files)
            self.assertGreater(len(expected), 1)
            want = {0: (0, 0, 0)}
            for k, colour in enumerate(colours, 1):
                want[k] = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
            wrong = []
            for y in range(1, 21):
                for x in range(1, 21):
                    px = int(box[0]) + 10 + 20 * (x - 1) + 10
                    py = int(box[1]) + 10 + 20 * (y - 1) + 10
                    at = (py * width + px) * 3
                    seen = tuple(rgb[at:at + 3])
                    owner = expected.get((x, y), 0)
                    if max(abs(a - b) for a, b in zip(seen, want[owner])) > 8:
                        wrong.append(((x, y), owner, seen))
            self.assertEqual(wrong, [], "cells drawn otherwise than the dump")

            browser.eval("document.getElementById('play').click(); true")
            wait_until("the round plays on", lambda: int(browser.eval(
                "document.getElementById('viewer').dataset.shown")) > cycle + 20, 10)
            browser.eval("document.getElementById('play').click(); true")
            browser.screenshot(os.path.join(self.shots, "viewer-played.png"))


if __name__ == "__main__":
    unittest.main()
