"""ternox-hill serve against real clients on the loopback: pages and their JSON, submissions
scored byte for byte as `ternox-hill add` scores them, bad and hostile requests, signals and
kill -9, and the viewer's frames against the runner's --dump."""

import json
import os
import random
import shutil
import signal
import socket
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(__file__))
from serverlib import (BATTLE, HILL, Server, make_hill, multipart, query, run,  # noqa: E402
                       sample, wait_until)

HUNTER = open(sample("hunter", ".tsm"), "rb").read()
# Two machines that never meet and never repeat within the draw: a challenge of many rounds
# that takes seconds.
COUNTER = b"Counter\nadd 1,1\ncmp #1,0\nadd 2,1\njmp -3\n"
SITTER = b"Sitter\njmp 0\n"


def variant(n):
    """A source of its own text: a program the hill has not seen."""
    return HUNTER + f"\n        set 12, {n}\n".encode()


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ternox-server-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def hill_rows(self, path):
        """Everything a hill records, its times aside."""
        return (query(path, "SELECT id, hash, text, file_name, age, on_hill, left_in, "
                            "arrival_rank, arrival_residents, source FROM programs ORDER BY id"),
                query(path, "SELECT * FROM pairings ORDER BY id"))


class PagesTest(Folder):
    def test_every_page_has_its_json_twin_and_unknown_pages_are_404(self):
        hill = make_hill(self.dir, "demo", [sample("replicator"), sample("plague"),
                                            sample("hunter", ".tsm")])
        with Server([hill]) as server:
            expected = json.loads(run(HILL, "show", hill, "--json").stdout)
            standings = server.get("/api/demo/standings").json()
            self.assertEqual([p["number"] for p in standings["programs"]],
                             [p["number"] for p in expected["programs"]])
            for mine, theirs in zip(standings["programs"], expected["programs"]):
                for key in theirs:
                    self.assertEqual(mine[key], theirs[key], key)
            page = server.get("/demo/")
            self.assertEqual(page.status, 200)
            self.assertIn("text/html", page.headers["content-type"])
            order = [page.text.find(f'href="/demo/programs/{p["number"]}"')
                     for p in expected["programs"]]
            self.assertTrue(all(o > 0 for o in order) and order == sorted(order), order)

            hunter = next(p for p in expected["programs"] if p["name"] == "Hunter")["number"]
            program = server.get(f"/demo/programs/{hunter}")
            self.assertEqual(program.status, 200)
            self.assertIn('<span class="o">scn</span>', program.text, "the source highlighted")
            self.assertIn(f"/demo/watch/", program.text)
            twin = server.get(f"/api/demo/programs/{hunter}").json()
            self.assertEqual(twin["source"], HUNTER.decode())
            self.assertEqual(len(twin["challenge"]) + len(twin["challengers"]), 2)
            download = server.get(f"/demo/programs/{hunter}.prg")
            self.assertEqual(download.body, query(hill, "SELECT text FROM programs WHERE id = ?",
                                                  hunter)[0][0])

            settings = server.get("/api/demo/settings").json()
            self.assertEqual((settings["size"], settings["rounds"], settings["max_cycles"],
                              settings["seed"]), (5, 4, 3000, 7))
            self.assertIn("3000 cycles", server.get("/demo/settings").text)
            events = server.get("/api/demo/events").json()["events"]
            self.assertEqual(len(events), 3)
            self.assertEqual(events[0]["kind"], "entered")
            feed = ElementTree.fromstring(server.get("/demo/events.atom").body)
            self.assertEqual(len(feed.findall("{http://www.w3.org/2005/Atom}entry")), 3)
            self.assertEqual(server.get("/api/demo/queue").json(), {"waiting": [], "recent": []})
            self.assertEqual(server.get("/api/").json()["hills"][0]["hill"], "demo")

            for path, status in [("/nohill/", 404), ("/demo/programs/99", 404),
                                 ("/demo/programs/0", 404), ("/demo/watch/1/99", 404),
                                 ("/demo/watch/999/1", 404), ("/api/demo/programs/x", 404),
                                 ("/demo/../../etc/passwd", 404), ("/etc/passwd", 404),
                                 ("/demo", 302)]:
                self.assertEqual(server.get(path).status, status, path)
            missing = server.get("/api/demo/queue/5")
            self.assertEqual((missing.status, missing.json()["status"]), (404, 404))


class CommandLineTest(Folder):
    def test_bad_command_lines_and_a_taken_address_are_refused_before_anything_is_served(self):
        hill = make_hill(self.dir, "demo", [])
        os.mkdir(os.path.join(self.dir, "x"))
        other = make_hill(os.path.join(self.dir, "x"), "demo", [])
        with Server([hill]) as server:
            taken = f"127.0.0.1:{server.port}"
            cases = [
                (["serve"], 2, "hill files"),
                (["serve", hill, "--listen", "nowhere"], 2, "--listen wants ADDR:PORT"),
                (["serve", hill, "--rate", "0"], 2, "--rate"),
                (["serve", hill, other], 2, "another hill is served as demo"),
                (["serve", self.write("bad name.db", b"")], 2, "letters, digits"),
                (["serve", os.path.join(self.dir, "none.db")], 1, "no such hill"),
                (["serve", hill, "--listen", taken], 1, "cannot listen on " + taken),
            ]
            for arguments, status, words in cases:
                done = run(HILL, *arguments, check=False, timeout=10)
                self.assertEqual(done.returncode, status, arguments)
                self.assertIn(words, done.stderr.decode(), arguments)
            self.assertEqual(server.get("/demo/").status, 200)


class SubmitTest(Folder):
    def test_a_submission_is_scored_byte_for_byte_as_add_scores_it(self):
        served = make_hill(self.dir, "served", [sample("replicator"), sample("bomber")])
        local = make_hill(self.dir, "local", [sample("replicator"), sample("bomber")])
        with Server([served]) as server:
            answer = server.submit("served", file=("hunter.tsm", HUNTER), author="ann")
            self.assertEqual(answer.status, 202, answer.text)
            entry = answer.json()
            self.assertEqual(answer.headers["location"], entry["link"])
            self.assertEqual(query(served, "SELECT state, author FROM queue"),
                             [("queued", b"ann")] if server.get(entry["api"]).json()["state"]
                             == "queued" else [("done", b"ann")])
            done = server.wait_done("served", entry["entry"])
            self.assertEqual(done["state"], "done")
            self.assertEqual(len(done["results"]), 2)
            page = server.get(entry["link"])
            self.assertIn("Its scores against each resident", page.text)
        run(HILL, "add", local, self.write("hunter.tsm", HUNTER))
        self.assertEqual(self.hill_rows(served), self.hill_rows(local))
        self.assertEqual(run(HILL, "verify", served).returncode, 0)

    def test_a_broken_source_gets_the_assemblers_messages_and_nothing_is_queued(self):
        hill = make_hill(self.dir, "demo", [sample("sitter")])
        broken = b".name Broken\n    scn\n    jmp nowhere\n    bogus 1,2\n"
        with Server([hill]) as server:
            answer = server.submit("demo", source=broken.decode())
            self.assertEqual(answer.status, 422, answer.text)
            lines = "".join(answer.json()["diagnostics"])
            self.assertRegex(lines, r"source\.tsm:3:\d+: error: ")
            self.assertRegex(lines, r"source\.tsm:4:\d+: error: ")
            form = server.get("/demo/submit")
            cookie = form.headers["set-cookie"].split(";")[0]
            token = cookie.split("=")[1]
            body, kind = multipart({"token": token, "source": broken.decode() + "; <b>",
                                    "author": "x"})
            page = server.request("POST", "/demo/submit", body,
                                  {"Content-Type": kind, "Cookie": cookie})
            self.assertEqual(page.status, 422)
            self.assertRegex(page.text, r"source\.tsm:3:\d+: error: ")
            self.assertIn("; &lt;b&gt;</textarea>", page.text, "the form refilled, escaped")
        self.assertEqual(query(hill, "SELECT count(*) FROM queue"), [(0,)])

    def test_names_authors_and_sources_are_escaped_everywhere(self):
        hill = make_hill(self.dir, "demo", [sample("sitter")])
        hostile = b"<i>&\"'</i>\nscn\nkll\njmp -2\n"
        author = "<script>alert(1)</script> & \"co\""
        with Server([hill]) as server:
            answer = server.submit("demo", file=("evil<>.prg", hostile), author=author)
            self.assertEqual(answer.status, 202, answer.text)
            server.wait_done("demo", answer.json()["entry"])
            pages = [server.get(p).text for p in
                     ["/demo/", "/demo/programs/2", "/demo/queue", "/demo/queue/1"]]
            for text in pages:
                self.assertNotIn("<script>alert", text)
                self.assertNotIn("<i>&", text)
            self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;co&quot;", pages[0])
            self.assertIn("&lt;i&gt;&amp;&quot;&#39;", pages[1].replace("&#x27;", "&#39;"))
            authors = [p["author"] for p in server.get("/api/demo/standings").json()["programs"]]
            self.assertIn(author, authors)
            feed = ElementTree.fromstring(server.get("/demo/events.atom").body)
            titles = [e.findtext("{http://www.w3.org/2005/Atom}title")
                      for e in feed.findall("{http://www.w3.org/2005/Atom}entry")]
            self.assertTrue(any("<i>&\"'" in t for t in titles), titles)
            log = server.log_text()
        self.assertNotIn("<script>", log)

    def test_a_resident_is_replaced_only_with_its_secret_kept_as_a_slow_hash(self):
        hill = make_hill(self.dir, "demo", [sample("sitter")])
        secret = "correct horse battery"
        with Server([hill]) as server:
            first = server.submit("demo", source=HUNTER.decode(), author="bo", secret=secret)
            self.assertEqual(first.status, 202, first.text)
            number = server.wait_done("demo", first.json()["entry"])["program"]
            for wrong in [None, "wrong"]:
                refused = server.submit("demo", source=variant(1).decode(), author="bo",
                                        secret=wrong)
                self.assertEqual(refused.status, 403, refused.text)
            other = server.submit("demo", source=variant(2).decode(), author="cy")
            self.assertEqual(other.status, 202, "another author's program of that name is "
                                                "a program of its own")
            again = server.submit("demo", source=variant(1).decode(), author="bo", secret=secret)
            self.assertEqual(again.status, 202, again.text)
            replaced = server.wait_done("demo", again.json()["entry"])
            self.assertEqual(replaced["replaces"], number)
            old = server.get(f"/api/demo/programs/{number}").json()
            self.assertEqual((old["on_hill"], old["replaced_by"]),
                             (False, replaced["program"]))
            kinds = [e["kind"] for e in server.get("/api/demo/events").json()["events"]]
            self.assertIn("replaced", kinds)
            log = server.log_text()
        stored = query(hill, "SELECT secret FROM queue WHERE author = 'bo' AND state = 'done'")
        self.assertTrue(all(s[0].startswith("$argon2id$") for s in stored), stored)
        with open(hill, "rb") as f:
            self.assertNotIn(secret.encode(), f.read())
        self.assertNotIn(secret, log)
        self.assertEqual(run(HILL, "verify", hill).returncode, 0)


class LimitsTest(Folder):
    def setUp(self):
        super().setUp()
        self.hill = make_hill(self.dir, "demo", [sample("sitter"), sample("hunter")])
        self.before = self.hill_rows(self.hill)
        self.server = Server([self.hill], "--rate", "3", "--request-seconds", "2")
        self.addCleanup(self.server.__exit__)

    def raw(self, data, seconds=5):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=seconds) as s:
            s.sendall(data)
            out = b""
            try:
                while b"\r\n\r\n" not in out and (chunk := s.recv(65536)):
                    out += chunk
            except (ConnectionResetError, socket.timeout):
                pass
        return out

    def test_oversized_malformed_and_hostile_requests_get_their_status_and_change_nothing(self):
        big = "; " + "x" * (70 * 1024)
        self.assertEqual(self.server.submit("demo", source=big).status, 413)
        self.assertEqual(self.server.get("/demo/" + "a" * 9000).status, 414)
        self.assertIn(self.server.get("/demo/", headers={"X-Big": "b" * 9000}).status,
                      (400, 431))
        cases = [
            (b"NONSENSE\r\n\r\n", b" 400 "),
            (b"POST /api/demo/submit HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n",
             b" 413 "),
            # A chunked body past the limit: cpp-httplib answers it 400.
            (b"POST /api/demo/submit HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
             + (b"1000\r\n" + b"y" * 4096 + b"\r\n") * 20 + b"0\r\n\r\n", b" 400 "),
            (b"DELETE /demo/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", b" 40"),
        ]
        small, kind = multipart({"source": "bogus\n"})
        chunked = (b"POST /api/demo/submit HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                   + f"Content-Type: {kind}\r\n\r\n{len(small):x}\r\n".encode() + small
                   + b"\r\n0\r\n\r\n")
        cases.append((chunked, b" 422 "))
        for request, status in cases:
            self.assertIn(status, self.raw(request)[:40], request[:60])
        # Posts from another site's page, and the form without its token.
        elsewhere = self.server.submit("demo", source=HUNTER.decode(),
                                       headers={"Origin": "http://evil.example"})
        self.assertEqual(elsewhere.status, 403)
        self.assertEqual(self.server.submit("demo", source=HUNTER.decode(), api=False).status,
                         403)
        self.assertEqual(self.server.submit("demo", file=("x.exe", b"MZ")).status, 400)
        self.assertEqual(self.server.get("/demo/").status, 200, "the server still serves")
        self.assertEqual(query(self.hill, "SELECT count(*) FROM queue"), [(0,)])
        self.assertEqual(self.hill_rows(self.hill), self.before)

    def test_a_client_that_trickles_its_request_is_dropped(self):
        started = time.monotonic()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
            s.sendall(b"GET /demo/ HTTP/1.1\r\n")
            dropped = False
            while time.monotonic() - started < 8:
                try:
                    s.sendall(b"X")
                    s.settimeout(0.3)
                    if s.recv(100) == b"":
                        dropped = True
                        break
                except socket.timeout:
                    continue
                except (BrokenPipeError, ConnectionResetError):
                    dropped = True
                    break
        spent = time.monotonic() - started
        self.assertTrue(dropped, "a trickling client kept its connection")
        self.assertLess(spent, 4, "dropped after the request's 2 seconds, not much later")
        self.assertEqual(self.server.get("/demo/").status, 200)

    def test_submissions_beyond_the_rate_get_429_with_retry_after(self):
        statuses = [self.server.submit("demo", source="bogus\n").status for _ in range(4)]
        self.assertEqual(statuses[:3], [422] * 3)
        last = self.server.submit("demo", source="bogus\n")
        self.assertEqual(last.status, 429)
        self.assertGreater(int(last.headers["retry-after"]), 0)


class FaultsTest(Folder):
    def test_a_full_queue_503_readers_never_wait_and_sigterm_abandons_the_fight(self):
        hill = make_hill(self.dir, "slow", [self.write("sitter.prg", SITTER)], rounds=8000,
                         max_cycles=50000)
        with Server([hill], "--queue", "1", "--jobs", "1") as server:
            answer = server.submit("slow", file=("counter.prg", COUNTER))
            self.assertEqual(answer.status, 202, answer.text)
            wait_until("the challenge fights", lambda: server.get("/api/slow/queue").json()[
                "waiting"][0]["fighting"], 10)
            full = server.submit("slow", source=HUNTER.decode())
            self.assertEqual(full.status, 503, full.text)
            self.assertGreater(int(full.headers["retry-after"]), 0)
            slowest = 0
            for _ in range(20):
                started = time.monotonic()
                self.assertEqual(server.get("/slow/").status, 200)
                self.assertEqual(server.get("/api/slow/queue").json()["waiting"][0]["state"],
                                 "queued")
                slowest = max(slowest, time.monotonic() - started)
            self.assertLess(slowest, 0.5, "a page waited for the challenge")
            started = time.monotonic()
            self.assertEqual(server.stop(signal.SIGTERM), 0)
            self.assertLess(time.monotonic() - started, 5)
            self.assertIn("fought again at the next start", server.log_text())
        self.assertEqual(query(hill, "SELECT state FROM queue"), [("queued",)])
        self.assertEqual(run(HILL, "verify", hill).returncode, 0)
        with Server([hill], "--jobs", "1") as again:
            self.assertEqual(again.get("/api/slow/queue").json()["waiting"][0]["position"], 1)
            again.stop(signal.SIGKILL)
        self.assertEqual(run(HILL, "verify", hill).returncode, 0)

    def test_kill_9_at_any_moment_loses_no_accepted_submission(self):
        hill = make_hill(self.dir, "demo", [sample("sitter"), sample("bomber")], rounds=3)
        accepted = []
        rng = random.Random(5)
        for attempt in range(4):
            with Server([hill], "--rate", "100") as server:
                for n in range(3):
                    answer = server.submit("demo", source=variant(10 * attempt + n).decode(),
                                           author=f"player {attempt} {n}")
                    self.assertEqual(answer.status, 202, answer.text)
                    accepted.append(answer.json()["entry"])
                time.sleep(rng.uniform(0, 0.4))
                server.stop(signal.SIGKILL)
            self.assertEqual(run(HILL, "verify", hill).returncode, 0)
            self.assertEqual([r[0] for r in query(hill, "SELECT id FROM queue ORDER BY id")],
                             accepted)
        with Server([hill]) as server:
            for entry in accepted:
                self.assertEqual(server.wait_done("demo", entry)["state"], "done")
        self.assertEqual(query(hill, "SELECT count(*) FROM programs"), [(2 + len(accepted),)])
        self.assertEqual(run(HILL, "verify", hill).returncode, 0)


ARROWS = {"←": 1, "↑": 2, "→": 3, "↓": 4}


def dumped(seed, cycles, first, second):
    """The machines of `ternox-battle --dump` as {(x, y): (owner, dir)}."""
    text = run(BATTLE, "--seed", str(seed), "--max-cycles", str(cycles), "--dump", first,
               second).stdout.decode()
    machines = {}
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip().startswith("x   y"))
    for line in lines[start + 1:]:
        fields = line.split()
        if len(fields) < 6 or fields[3] not in ARROWS:
            break
        machines[(int(fields[0]), int(fields[1]))] = (int(fields[2]), ARROWS[fields[3]])
    return machines


class ViewerTest(Folder):
    def test_the_position_at_cycle_c_is_the_runners_dump_of_c_cycles(self):
        hill = make_hill(self.dir, "demo", [sample("replicator"), sample("hunter")], rounds=3,
                         max_cycles=2500)
        with Server([hill]) as server:
            pairing = server.get("/api/demo/programs/2").json()["challenge"][0]
            files = []
            for number in (pairing["against"], 2):
                files.append(self.write(f"{number}.prg",
                                        server.get(f"/demo/programs/{number}.prg").body))
            seed = pairing["seed"] + 1  # round 2
            self.assertEqual(server.get(f"/demo/watch/{pairing['pairing']}/2").status, 200)
            frames = f"/api/demo/frames/{pairing['pairing']}/2"

            def position(cycle):
                page = server.get(f"{frames}?from={cycle}&count=1").json()
                return {(c[0], c[1]): (c[2], c[3]) for c in page["arena"]}, page

            # 1. Played from the start, page after page, as the viewer plays.
            grid, at, end = {}, 0, None
            played = {}
            while end is None or at < end:
                page = server.get(f"{frames}?from={at}&count=700").json()
                if at == 0:
                    grid = {(c[0], c[1]): (c[2], c[3]) for c in page["arena"]}
                    played[0] = dict(grid)
                for k, changes in enumerate(page["frames"]):
                    for x, y, owner, direction in changes:
                        if owner:
                            grid[(x, y)] = (owner, direction)
                        else:
                            grid.pop((x, y), None)
                    played[at + k + 1] = dict(grid)
                at += len(page["frames"])
                end = page["end"]["cycle"] if page["end"] else (None if page["frames"] else at)
                self.assertLess(at, 3000)
            self.assertGreater(end, 10)
            # 2. Each cycle checked, played and fetched on its own, against the runner's dump.
            for cycle in sorted({0, 1, 2, 9, 100, 699, 700, 701, end - 1, end, end + 5}):
                if cycle > 2500:
                    continue
                alone, _ = position(cycle)
                expected = dumped(seed, cycle, *files)
                self.assertEqual(alone, expected, f"cycle {cycle} fetched on its own")
                self.assertEqual(played[min(cycle, end)], expected, f"cycle {cycle} played")
            bad = server.get(f"{frames}?from=-1")
            self.assertEqual(bad.status, 400)
            self.assertEqual(server.get(f"{frames}?from=0&count=999999").status, 400)


if __name__ == "__main__":
    unittest.main()
