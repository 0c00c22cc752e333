"""The desktop a journey runs on, and the program on it.

A virtual display, a private session bus with a throw-away unlocked keyring, the desktop
accessibility bus, the test service serving its world, the helper daemon stand-in when the
helper back-end is asked for, and KestroVPN started the way scripts/run.sh starts it. Every wait
here is bounded; every process started here is stopped by its id.
"""

import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time


class SessionError(RuntimeError):
    pass


def wait_until(probe, seconds, step=0.1):
    """Calls `probe` until it returns something true or `seconds` pass; returns the last value."""
    end = time.monotonic() + seconds
    while True:
        value = probe()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


class Process:
    """A started process with its output in a file; stopped by its id, TERM first."""

    def __init__(self, name, argv, log_path, env=None, cwd=None, pass_fds=(), stdin=None,
                 core_dumps=False):
        self.name = name
        self.log_path = log_path
        self._log = open(log_path, "wb")

        def prepare():
            os.setsid()
            if core_dumps:
                resource.setrlimit(resource.RLIMIT_CORE,
                                   (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

        self.popen = subprocess.Popen(argv, stdout=self._log, stderr=subprocess.STDOUT, env=env,
                                      cwd=cwd, pass_fds=pass_fds, preexec_fn=prepare,
                                      stdin=subprocess.PIPE if stdin is not None else
                                      subprocess.DEVNULL)
        if stdin is not None:
            self.popen.stdin.write(stdin)
            self.popen.stdin.close()

    @property
    def pid(self):
        return self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def exit_code(self):
        return self.popen.poll()

    def output(self):
        try:
            with open(self.log_path, "rb") as log:
                return log.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def stop(self, grace=5.0):
        if self.alive():
            try:
                self.popen.send_signal(signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                try:
                    self.popen.kill()
                except ProcessLookupError:
                    pass
                self.popen.wait(5)
        self._log.close()


def _bus_call(address, destination, path, method, *args, timeout=3):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    try:
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", f"--dest={destination}", path,
             method, *args], env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return reply.stdout.strip() if reply.returncode == 0 else None


class Desktop:
    """Xvfb, a session bus, an unlocked throw-away keyring and the accessibility bus."""

    def __init__(self, root, scratch):
        self.root = root
        self.scratch = scratch
        self.processes = []
        self.display = None
        self.bus_address = None
        self.a11y_address = None
        self.keyring = None
        self.home = os.path.join(scratch, "desktop-home")
        for folder in ("", "data", "config", "cache"):
            os.makedirs(os.path.join(self.home, folder), exist_ok=True)
        self.runtime = os.path.join(scratch, "desktop-run")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)

    def base_env(self):
        env = {
            "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        }
        for passed in ("QT_LOGGING_RULES", "KESTRO_UI_TRACE"):
            if passed in os.environ:
                env[passed] = os.environ[passed]
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        # The accessibility bus is found through org.a11y.Bus on the session bus, as on a desktop.
        # Not named directly: Qt 6.4 given AT_SPI_BUS_ADDRESS joins that bus but never
        # registers its windows there (its "enabled" signal fires before anyone listens).
        return env

    def _start(self, name, argv, **kwargs):
        process = Process(name, argv, os.path.join(self.scratch, f"{name}.log"), **kwargs)
        self.processes.append(process)
        return process

    def start(self):
        # The display: Xvfb names the display it took on the descriptor.
        read_end, write_end = os.pipe()
        xvfb = self._start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                    "1280x900x24", "-nolisten", "tcp"],
                           env=self.base_env(), pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        end = time.monotonic() + 20
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n") and time.monotonic() < end and xvfb.alive():
            try:
                chunk = os.read(read_end, 16)
                if chunk == b"":
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        if not number.strip():
            raise SessionError("Xvfb did not start: " + xvfb.output())
        self.display = ":" + number.decode().strip()

        # The session bus, without activation: only what is started here answers on it.
        socket = os.path.join(self.runtime, "bus")
        bus = self._start("session-bus",
                          ["dbus-daemon", "--config-file",
                           os.path.join(self.root, "scripts/run-session-bus.conf"),
                           "--nofork", "--nopidfile", f"--address=unix:path={socket}"],
                          env=self.base_env())
        if not wait_until(lambda: os.path.exists(socket), 10) or not bus.alive():
            raise SessionError("the session bus did not start: " + bus.output())
        self.bus_address = f"unix:path={socket}"

        # The accessibility bus, as a desktop session starts it; screen readers and the
        # program find it through org.a11y.Bus.
        launcher = self._start("a11y-bus", ["/usr/libexec/at-spi-bus-launcher",
                                            "--launch-immediately"], env=self.base_env())
        address = wait_until(lambda: _bus_call(self.bus_address, "org.a11y.Bus", "/org/a11y/bus",
                                               "org.a11y.Bus.GetAddress"), 10, 0.2)
        if not address:
            raise SessionError("the accessibility bus did not start: " + launcher.output())
        self.a11y_address = address.strip()
        # Assistive technologies are on: programs that ask expose their interfaces.
        _bus_call(self.bus_address, "org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                  "string:IsEnabled", "variant:boolean:true")
        os.environ["DISPLAY"] = self.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        os.environ["AT_SPI_BUS_ADDRESS"] = self.a11y_address

    def start_keyring(self, home):
        """A fresh login keyring in `home`, unlocked with a password nobody needs to know;
        the one started before goes first."""
        self.stop_keyring()
        env = self.base_env()
        env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data")})
        os.makedirs(os.path.join(home, "data"), exist_ok=True)
        self.keyring = Process("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                           "--components=secrets"],
                               os.path.join(home, "keyring.log"), env=env,
                               stdin=os.urandom(16).hex().encode() + b"\n")
        if not wait_until(lambda: self._has_name("org.freedesktop.secrets"), 10):
            raise SessionError("the throw-away keyring did not start: " + self.keyring.output())

    def stop_keyring(self):
        if self.keyring:
            self.keyring.stop()
            self.keyring = None
            wait_until(lambda: not self._has_name("org.freedesktop.secrets"), 5)

    def _has_name(self, name):
        reply = _bus_call(self.bus_address, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.NameHasOwner", f"string:{name}")
        return reply is not None and "true" in reply

    def stop(self):
        self.stop_keyring()
        for process in reversed(self.processes):
            process.stop()
        self.processes.clear()


class Backend:
    PACKET_TUNNEL = "packet_tunnel"
    HELPER_TOOL = "helper_tool"


class World:
    """The test service's world for one back-end, and KestroVPN against it."""

    def __init__(self, root, build, desktop, backend, scratch):
        self.root = root
        self.bin = os.path.join(build, "bin")
        self.desktop = desktop
        self.backend = backend
        self.scratch = os.path.join(scratch, backend)
        os.makedirs(self.scratch, exist_ok=True)
        self.processes = []
        self.program = None
        self.program_data = None
        self.profile = os.path.join(self.scratch, "profile.json")

    def _start(self, name, argv, **kwargs):
        process = Process(name, argv, os.path.join(self.scratch, f"{name}.log"), **kwargs)
        self.processes.append(process)
        return process

    def start(self):
        helper_dir = os.path.join(self.scratch, "helper")
        keys = {"secure_store_file_fallback": False}
        if self.backend == Backend.HELPER_TOOL:
            keys.update({
                "packet_tunnel": False,
                "helper_socket": os.path.join(helper_dir, "run/helper.sock"),
                "helper_install_path": os.path.join(helper_dir, "com.nettlewick.app.helper"),
                "helper_core_path": os.path.join(self.bin, "libcore.so"),
                "helper_allowed_uids": [os.getuid()],
            })
        keys_path = os.path.join(self.scratch, "run-keys.json")
        with open(keys_path, "w") as sink:
            json.dump(keys, sink)
        service = self._start("service", [os.path.join(self.bin, "kestro-test-service"),
                                          "--profile", self.profile, "--profile-keys", keys_path],
                              env=self.desktop.base_env())
        if not wait_until(lambda: "\napi " in "\n" + service.output() or not service.alive(), 20):
            raise SessionError("the test service did not start: " + service.output())
        if not service.alive():
            raise SessionError("the test service ended: " + service.output())

        if self.backend == Backend.HELPER_TOOL:
            # The daemon as an installed copy with its tunnel core beside it, in a folder only
            # this user can write.
            os.makedirs(os.path.join(helper_dir, "run"), mode=0o755, exist_ok=True)
            os.chmod(helper_dir, 0o700)
            daemon = os.path.join(helper_dir, "com.nettlewick.app.helper")
            shutil.copy(os.path.join(self.bin, "kestro-helper"), daemon)
            shutil.copy(os.path.join(self.bin, "libcore.so"), os.path.join(helper_dir, "libcore.so"))
            os.chmod(daemon, 0o755)
            config = daemon + ".json"
            with open(config, "w") as sink:
                json.dump({"socket": os.path.join(helper_dir, "run/helper.sock"),
                           "allowed_uids": [os.getuid()],
                           "package_dir": os.path.join(helper_dir, "packages")}, sink)
            os.chmod(config, 0o600)
            helper = self._start("helper", [daemon, "--config", config],
                                 env=self.desktop.base_env())
            if not wait_until(lambda: os.path.exists(os.path.join(helper_dir, "run/helper.sock")),
                              10):
                raise SessionError("the helper daemon did not start: " + helper.output())

    def start_program(self, fresh):
        """Starts KestroVPN; `fresh` gives it new data and settings (a first launch), otherwise
        it finds what its last run left (consent given, signed in)."""
        self.stop_program()
        if fresh or not self.program_data:
            self.program_data = tempfile.mkdtemp(prefix="program-", dir=self.scratch)
            for folder in ("data", "config", "cache", "tmp"):
                os.makedirs(os.path.join(self.program_data, folder))
            os.makedirs(os.path.join(self.program_data, "run"), mode=0o700)
            # Secrets as fresh as the data: a first launch finds no sign-in of another run.
            self.desktop.start_keyring(os.path.join(self.program_data, "keyring"))
        data = self.program_data
        env = self.desktop.base_env()
        env.update({
            "XDG_DATA_HOME": os.path.join(data, "data"),
            "XDG_CONFIG_HOME": os.path.join(data, "config"),
            "XDG_CACHE_HOME": os.path.join(data, "cache"),
            "TMPDIR": os.path.join(data, "tmp"),
            "XDG_RUNTIME_DIR": os.path.join(data, "run"),
            "KESTRO_PROFILE": self.profile,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        self.program = Process("KestroVPN", [os.path.join(self.bin, "KestroVPN")],
                               os.path.join(data, "program.out"), env=env, cwd=data,
                               core_dumps=True)
        return self.program

    def program_log(self):
        path = os.path.join(self.program_data or "", "data/Kestro/KestroVPN/logs.txt")
        try:
            with open(path, "rb") as log:
                return log.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def crash_report(self):
        """What a program that ended leaves: its exit, its output and, for a signal, the
        stack of its crash read from the core file."""
        if not self.program or self.program.alive():
            return None
        code = self.program.exit_code()
        lines = [f"KestroVPN ended with {'signal ' + str(-code) if code < 0 else 'code ' + str(code)}"]
        core = os.path.join(self.program_data, "core")
        if code < 0 and os.path.exists(core) and shutil.which("gdb"):
            try:
                stack = subprocess.run(
                    ["gdb", "-q", "-batch", "-ex", "thread apply 1 bt 40",
                     os.path.join(self.bin, "KestroVPN"), core],
                    capture_output=True, text=True, timeout=90).stdout
                lines.append(stack)
            except subprocess.TimeoutExpired:
                lines.append("(gdb did not finish reading the core)")
        lines.append(self.program.output()[-4000:])
        return "\n".join(lines)

    def stop_program(self):
        if self.program:
            self.program.stop()
            self.program = None

    def stop(self):
        self.stop_program()
        for process in reversed(self.processes):
            process.stop()
        self.processes.clear()
