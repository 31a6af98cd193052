"""Web servers for the tests, each started on 127.0.0.1 at a free port with
the project's configuration for it (conf/), serving a copy of the program
over a folder of workbooks, and stopped by its own process id."""
import os
import pwd
import shutil
import socket
import time

from processes import start_process, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
# The paths the configurations name, replaced by the test's own.
CONF_PROGRAM = "/usr/lib/cgi-bin/gridlark"
CONF_CGI_DIR = "/usr/lib/cgi-bin"
CONF_ROOT = "/srv/sheets"
CONF_FCGI_SOCKET = "/run/fcgiwrap.socket"
# The user a server started as root hands requests to, as on Debian.
SERVER_USER = "www-data"


class Unavailable(Exception):
    """The server is not installed: the test is skipped (or fails in CI)."""


def conf_snippet(name):
    with open(os.path.join(HERE, "conf", name)) as f:
        return f.read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def as_root():
    return os.geteuid() == 0


def require(*paths):
    for path in paths:
        if not os.path.exists(path):
            raise Unavailable(f"{path} is not installed")


class Server:
    """Start with start(); stop() ends every process it started."""
    name = ""

    def __init__(self, work, program, books):
        self.work = os.path.join(work, self.name)
        os.makedirs(self.work)
        os.chmod(self.work, 0o755)
        # The program where the configuration expects it, as an install would put it.
        self.cgi_dir = os.path.join(self.work, "cgi-bin")
        os.makedirs(self.cgi_dir)
        os.chmod(self.cgi_dir, 0o755)
        self.program = os.path.join(self.cgi_dir, "gridlark")
        shutil.copyfile(program, self.program)
        os.chmod(self.program, 0o755)
        self.books = books
        # Logs and sockets, writable by the server's user after it drops root.
        self.state = os.path.join(self.work, "state")
        os.makedirs(self.state)
        if as_root():
            user = pwd.getpwnam(SERVER_USER)
            os.chown(self.state, user.pw_uid, user.pw_gid)
        self.processes = []
        self.port = None

    def snippet(self, conf_name):
        text = conf_snippet(conf_name)
        for old, new in ((CONF_PROGRAM, self.program), (CONF_CGI_DIR, self.cgi_dir), (CONF_ROOT, self.books)):
            text = text.replace(old, new)
        return text

    def write_include(self, text):
        """Writes gridlark's part of the server's configuration; returns its path."""
        path = os.path.join(self.work, "gridlark.conf")
        with open(path, "w") as f:
            f.write(text)
        return path

    def make_docroot(self):
        docroot = os.path.join(self.work, "htdocs")
        os.makedirs(docroot, exist_ok=True)
        return docroot

    def log_path(self, what):
        return os.path.join(self.state, f"{what}.log")

    def spawn(self, args, log, before_exec=None):
        with open(self.log_path(log), "ab") as out:
            proc = start_process(args, stdout=out, stderr=out, before_exec=before_exec)
        self.processes.append(proc)
        return proc

    def start(self):
        # A port found free may be taken before the server binds it: try again.
        for _ in range(3):
            self.port = free_port()
            self.launch()
            if self.wait_listening():
                return
            self.stop()
        raise RuntimeError(f"{self.name} did not start; see {self.work}\n{self.logs()}")

    def wait_listening(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(p.poll() is not None for p in self.processes):
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def stop(self):
        while self.processes:
            stop_process(self.processes.pop())

    def logs(self):
        text = ""
        for name in sorted(os.listdir(self.state)):
            if name.endswith(".log"):
                with open(os.path.join(self.state, name), errors="replace") as f:
                    text += f"--- {name}\n{f.read()[-4000:]}"
        return text

    def url(self, query):
        return f"/gridlark?{query}"


class Lighttpd(Server):
    name = "lighttpd"
    EXE = "/usr/sbin/lighttpd"

    @classmethod
    def check(cls):
        require(cls.EXE)

    def launch(self):
        docroot = self.make_docroot()
        include = self.write_include(self.snippet("lighttpd.conf"))
        user = f'server.username = "{SERVER_USER}"\nserver.groupname = "{SERVER_USER}"\n' if as_root() else ""
        conf = os.path.join(self.work, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write(f'server.document-root = "{docroot}"\n'
                    f'server.bind = "127.0.0.1"\nserver.port = {self.port}\n'
                    f'server.errorlog = "{self.log_path("error")}"\n'
                    f'server.breakagelog = "{self.log_path("cgi-stderr")}"\n'
                    f'{user}include "{include}"\n')
        self.spawn([self.EXE, "-D", "-f", conf], "server")


class Apache(Server):
    name = "apache2"
    EXE = "/usr/sbin/apache2"
    MODULES = "/usr/lib/apache2/modules"

    @classmethod
    def check(cls):
        require(cls.EXE, os.path.join(cls.MODULES, "mod_cgid.so"))

    def launch(self):
        docroot = self.make_docroot()
        include = self.write_include(self.snippet("apache2.conf"))
        modules = "".join(f"LoadModule {m}_module {self.MODULES}/mod_{m}.so\n"
                          for m in ("mpm_event", "authz_core", "alias", "cgid", "env"))
        user = f"User {SERVER_USER}\nGroup {SERVER_USER}\n" if as_root() else ""
        conf = os.path.join(self.work, "apache2.conf")
        with open(conf, "w") as f:
            f.write(f'ServerRoot "{self.work}"\nDefaultRuntimeDir "{self.work}"\n'
                    f"Listen 127.0.0.1:{self.port}\nServerName 127.0.0.1\n"
                    f'PidFile "{self.work}/apache2.pid"\nErrorLog "{self.log_path("error")}"\nLogLevel warn\n'
                    f'{modules}ScriptSock "{self.state}/cgid.sock"\n{user}'
                    f'DocumentRoot "{docroot}"\n<Directory />\n    Require all denied\n</Directory>\n'
                    f'Include "{include}"\n')
        self.spawn([self.EXE, "-f", conf, "-DFOREGROUND"], "server")


class Nginx(Server):
    name = "nginx"
    EXE = "/usr/sbin/nginx"
    FCGIWRAP = "/usr/sbin/fcgiwrap"
    FASTCGI_PARAMS = "/etc/nginx/fastcgi_params"

    @classmethod
    def check(cls):
        require(cls.EXE, cls.FCGIWRAP, cls.FASTCGI_PARAMS)

    def launch(self):
        sock = os.path.join(self.state, "fcgiwrap.sock")
        if os.path.exists(sock):
            os.unlink(sock)
        drop = None
        if as_root():
            user = pwd.getpwnam(SERVER_USER)

            def drop():
                os.setgroups([])
                os.setgid(user.pw_gid)
                os.setuid(user.pw_uid)
        self.spawn([self.FCGIWRAP, "-c", "2", "-s", f"unix:{sock}"], "fcgiwrap", before_exec=drop)
        deadline = time.monotonic() + 10
        while not os.path.exists(sock) and time.monotonic() < deadline:
            time.sleep(0.02)
        shutil.copyfile(self.FASTCGI_PARAMS, os.path.join(self.work, "fastcgi_params"))
        include = self.write_include(self.snippet("nginx.conf").replace(CONF_FCGI_SOCKET, sock))
        temp = os.path.join(self.work, "temp")
        os.makedirs(temp, exist_ok=True)
        user = f"user {SERVER_USER};\n" if as_root() else ""
        conf = os.path.join(self.work, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"daemon off;\nworker_processes 1;\n{user}pid {self.work}/nginx.pid;\n"
                    f"error_log {self.log_path('error')} warn;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n    access_log off;\n"
                    + "".join(f"    {kind}_temp_path {temp}/{kind};\n"
                              for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
                    + f"    server {{\n        listen 127.0.0.1:{self.port};\n        server_name localhost;\n"
                    f"        include {include};\n    }}\n}}\n")
        self.spawn([self.EXE, "-p", self.work, "-c", conf, "-e", self.log_path("error")], "server")


SERVERS = [Lighttpd, Apache, Nginx]
