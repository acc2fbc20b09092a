"""The transcripts of docs/server.md, run against a real server: every `$ command` of its
console blocks runs in a fresh folder, in order, and prints what the page says it prints,
timestamps aside. A `ternox-hill serve ... &` line starts the server, on a free port that
stands for the page's 8080."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from serverlib import HILL, PROGRAMS  # noqa: E402

DOCS = os.environ.get("TERNOX_DOCS", os.path.join(os.path.dirname(__file__), "../../docs"))
TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def transcripts(text):
    """The (command, expected output) pairs of the console blocks run as a user, not root."""
    pairs = []
    for block in re.findall(r"```console\n(.*?)```", text, re.S):
        lines = block.splitlines()
        if not lines or not lines[0].startswith("$ "):
            continue
        for line in lines:
            if line.startswith("$ "):
                pairs.append([line[2:], []])
            else:
                pairs[-1][1].append(line)
    return [(command, "\n".join(out)) for command, out in pairs]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DocsTest(unittest.TestCase):
    def test_the_server_pages_transcripts_print_what_they_say(self):
        with open(os.path.join(DOCS, "server.md"), encoding="utf-8") as f:
            pairs = transcripts(f.read())
        self.assertGreater(len(pairs), 8)
        folder = tempfile.mkdtemp(prefix="ternox-docs-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.symlink(os.path.abspath(PROGRAMS), os.path.join(folder, "programs"))
        binaries = tempfile.mkdtemp(prefix="ternox-bin-")
        self.addCleanup(shutil.rmtree, binaries, True)
        os.symlink(os.path.abspath(HILL), os.path.join(binaries, "ternox-hill"))
        environment = dict(os.environ, PATH=binaries + ":" + os.environ["PATH"])
        port = str(free_port())
        server = None
        try:
            for command, expected in pairs:
                command = command.replace("127.0.0.1:8080", "127.0.0.1:" + port)
                if command.endswith(" &"):
                    server = subprocess.Popen(
                        command[:-2].split() + ["--listen", "127.0.0.1:" + port], cwd=folder,
                        env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                    out = server.stdout.readline().decode()
                    time.sleep(0.2)
                else:
                    out = subprocess.run(["bash", "-c", command], cwd=folder, env=environment,
                                         capture_output=True, timeout=60).stdout.decode()
                out = out.replace("127.0.0.1:" + port, "127.0.0.1:8080").rstrip("\n")
                self.assertEqual(TIME.sub("TIME", out), TIME.sub("TIME", expected), command)
        finally:
            if server:
                server.terminate()
                server.wait(10)
                server.stdout.close()


if __name__ == "__main__":
    unittest.main()
