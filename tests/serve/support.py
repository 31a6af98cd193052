"""What the server and browser tests share: the program under test, the
sample folder, a raw HTTP client and a reader of the page's table."""
import html.parser
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import books
import servers

NBSP = "\xa0"
NO_FILE_NAME = "Filename is not defined or file is not found"

# Per family: the file, the query's extra keys, the heading, and cells by (row, column) as (text, align).
FAMILIES = [
    ("budget.wk1", "", "Sheet1", {(0, 0): ("Household budget, first quarter", "center"),
                                  (2, 1): ("Jan", "right"), (3, 0): ("Rent", ""), (3, 1): ("950", "right")}),
    ("loan.wq1", "", "Sheet1", {(0, 0): ("Loan schedule", "center"), (1, 1): ("Payment", "right"),
                                (2, 0): ("1", "right"), (2, 2): ("50", "right")}),
    ("book.xls", "", "Data", {(1, 0): ("Grüße €", ""), (1, 1): ("1.5", "right"), (1, 2): ("3/15/2023", "right"),
                              (1, 3): ("True", "center"), (2, 0): ("два\nlines", ""), (2, 4): ("#DIV/0!", "center")}),
    ("book.xls", "&sheet=1", "Zweite", {(0, 0): ("second", "")}),
    ("book.xlsx", "", "Data", {(1, 0): ("Grüße €", ""), (1, 1): ("1.5", "right"), (1, 3): ("True", "center"),
                               (0, 5): (NBSP, "")}),
    ("book.xlsb", "", "Data", {(1, 0): ("Grüße €", ""), (1, 1): ("1.5", "right"), (2, 2): ("12/31/1999", "right")}),
    ("book.ods", "", "Data", {(1, 0): ("Grüße €", ""), (1, 2): ("2023-03-15", "right"), (2, 3): ("FALSE", "right")}),
    ("world.fods", "", books.WORLD_CAPTION, {(0, 0): (books.WORLD_ROWS[0][0], ""),
                                             (1, 0): (books.WORLD_ROWS[1][0], "center"),
                                             (2, 0): (books.WORLD_ROWS[2][0], "right"),
                                             (3, 0): (books.WORLD_ROWS[3][0], ""),
                                             (4, 0): (books.WORLD_ROWS[4][0], ""), (4, 1): ("7", "right")}),
]

# Set by run.py from its arguments.
PROGRAM = None
ARTIFACTS = None


def unavailable(reason):
    """Skips a test whose server or browser is missing; in CI (CI=true),
    where scripts/deps.sh installs them, that is a failure instead."""
    if os.environ.get("CI") == "true":
        raise AssertionError(f"{reason}, yet CI must run this test (scripts/deps.sh test installs it)")
    raise unittest.SkipTest(f"{reason}; skipped (scripts/deps.sh test installs it)")


def serve(test_class, server_class, what):
    """Starts server_class over a fresh workspace for the test class (its
    workspace and server), both removed when the class ends; the class is
    skipped when the server is unavailable (what says what it is for)."""
    try:
        server_class.check()
    except servers.Unavailable as e:
        unavailable(f"{what}: {e}")
    test_class.workspace = Workspace()
    test_class.addClassCleanup(test_class.workspace.remove)
    test_class.server = server_class(test_class.workspace.path, PROGRAM, test_class.workspace.books)
    test_class.addClassCleanup(test_class.server.stop)  # registered first: runs even when start fails
    test_class.server.start()


class Workspace:
    """A fresh folder, readable by the server's user, holding the books."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="gridlark-serve-")
        os.chmod(self.path, 0o755)
        self.books = os.path.join(self.path, "books")
        self.outside = os.path.join(self.path, "outside")
        books.make_books(self.books, self.outside)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Response:
    def __init__(self, raw):
        head, sep, self.body = raw.partition(b"\r\n\r\n")
        if not sep:
            raise AssertionError(f"no end of header in the response: {raw[:300]!r}")
        lines = head.decode("latin-1").split("\r\n")
        self.status_line = lines[0]
        self.headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]

    @property
    def status(self):
        return int(self.status_line.split()[1])

    def header(self, name):
        values = [v for k, v in self.headers if k.lower() == name.lower()]
        return values[0] if len(values) == 1 else values or None

    def text(self):
        return self.body.decode("ascii")  # a page is plain ASCII


def http_get(port, target, timeout=20.0):
    """Sends the request line as given (nothing is escaped or checked) and
    reads the whole answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(f"GET {target} HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode("latin-1"))
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    return Response(b"".join(chunks))


def page_by_command_line(args, root):
    """The page the program writes for args as a command, with root as its
    confinement and working folder."""
    env = {"GRIDLARK_ROOT": root, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    run = subprocess.run([PROGRAM, *args], cwd=root, env=env, capture_output=True, timeout=60)
    return run.stdout


class PageReader(html.parser.HTMLParser):
    """The headings, the table's rows of (text, align) cells and the tags of a page."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.headings, self.rows, self.tags = [], [], []
        self._cell = None
        self._heading = None
        # As a browser reads a page: CR LF and CR become LF.
        self.feed(text.replace("\r\n", "\n").replace("\r", "\n"))
        self.close()

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        attrs = dict(attrs)
        if tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self._cell = ["", attrs.get("align", "")]
        elif tag == "h1":
            self._heading = ["", attrs.get("align", "")]

    def handle_endtag(self, tag):
        if tag == "td" and self._cell is not None:
            self.rows[-1].append((self._cell[0], self._cell[1]))
            self._cell = None
        elif tag == "h1" and self._heading is not None:
            self.headings.append(tuple(self._heading))
            self._heading = None

    def handle_data(self, data):
        for target in (self._cell, self._heading):
            if target is not None:
                target[0] += data
