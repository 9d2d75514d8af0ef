"""What the session benchmarks share (bench/responsiveness, bench/soak,
bench/windows): the build, a desktop of their own (Xvfb, a session bus with a
notification daemon, fresh XDG folders), the platform stand-in
(bench_server.py) with the test authority trusted as a system root, the real
program started with the session driver preloaded (session_driver.cpp), and
the memory of a process tree.

Like tests/e2e, the program is the test build orva-desktop-testca, whose
probe also trusts the test authority, and the web view trusts it through the
system bundle, replaced in a mount namespace of the benchmark's own (root
only): nothing of it reaches the machine's other processes.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
# The exit code of a run that could not take place (as ctest's SKIP_RETURN_CODE).
SKIPPED = 77
# Other work shares the machine: the program and its helpers keep to a few cores.
CORES = {0, 1, 2, 3}


def log(text):
    print(text, file=sys.stderr, flush=True)


# --- Build

def build(build_dir, targets, build_type="RelWithDebInfo"):
    """Configures `build_dir` (with the tests, which bring the test program and
    its authority) if needed and builds `targets`."""
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=" + build_type,
                        "-DORVA_BUILD_TESTS=ON", "-DORVA_BUILD_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build_dir, "-j4"] + targets, check=True, stdout=subprocess.DEVNULL)


def default_build_dir():
    return os.path.join(ROOT, "build", "bench-session")


# --- A mount namespace where the system bundle also holds the test authority

def trust_test_authority(pki_dir):
    """Re-runs this script in a private mount namespace (once), then binds a
    bundle holding the system's roots and the test authority over the system
    bundle there."""
    if os.environ.get("ORVA_BENCH_NAMESPACE") != "1":
        if os.geteuid() != 0:
            print("the session benchmarks need root, for a mount namespace of their own")
            sys.exit(SKIPPED)
        env = dict(os.environ, ORVA_BENCH_NAMESPACE="1")
        code = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv,
                              env=env).returncode
        sys.exit(code)
    scratch = tempfile.mkdtemp(prefix="orva-bench-ca-")
    bundle = os.path.join(scratch, "ca-certificates.crt")
    with open(bundle, "w") as out:
        out.write(open(SYSTEM_BUNDLE).read() + "\n" + open(os.path.join(pki_dir, "ca.pem")).read())
    subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)


# --- Processes

class Group:
    """Processes started in groups of their own, ended together."""

    def __init__(self):
        self.processes = []

    def start(self, argv, env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cores=None):
        # Not through taskset: a preloaded driver would stay in taskset.
        preexec = (lambda: os.sched_setaffinity(0, cores)) if cores else None
        process = subprocess.Popen(argv, env=env, stdout=stdout, stderr=stderr, start_new_session=True,
                                   preexec_fn=preexec)
        self.processes.append(process)
        return process

    def end(self, process, grace=2.0):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    def end_all(self):
        for process in reversed(self.processes):
            self.end(process)
        self.processes = []


class Desktop:
    """An X server, optionally a session bus with dunst, and fresh XDG folders."""

    def __init__(self, notifications=True):
        self.group = Group()
        self.home = tempfile.mkdtemp(prefix="orva-bench-")
        for name in ("config", "cache", "data", "runtime", "downloads", "home"):
            os.makedirs(os.path.join(self.home, name), mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DBUS_SESSION_BUS_ADDRESS", "ORVA_APP_URL", "LD_PRELOAD")}
        self.env.update(HOME=os.path.join(self.home, "home"), XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"), XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
                        XDG_DOWNLOAD_DIR=os.path.join(self.home, "downloads"), GTK_A11Y="none", NO_AT_BRIDGE="1")
        xvfb = self.group.start(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                                self.env, stdout=subprocess.PIPE)
        self.env["DISPLAY"] = ":" + xvfb.stdout.readline().decode().strip()
        if notifications:
            self._start_notifications()

    def _start_notifications(self):
        conf = os.path.join(self.home, "bus.conf")
        with open(conf, "w") as out:
            out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                      ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                      '<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>'
                      '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                      '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        bus = self.group.start(["dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile",
                                "--print-address=1"], self.env, stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.group.start(["dunst", "-config", os.path.join(HERE, "dunstrc")], self.env)
        # Every notification asked for, as it crosses the bus.
        self.notify_log = os.path.join(self.home, "notify.log")
        self.group.start(["dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.Notifications',"
                          "member='Notify'"], self.env, stdout=open(self.notify_log, "w"))
        for _ in range(200):
            if subprocess.run(["dunstctl", "count", "displayed"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        sys.exit("dunst did not start")

    def notifications(self):
        """How many notifications were asked of the daemon so far."""
        try:
            return open(self.notify_log).read().count("member=Notify")
        except (OSError, AttributeError):
            return 0

    def downloads(self):
        return os.path.join(self.home, "downloads")

    def close(self):
        self.group.end_all()
        shutil.rmtree(self.home, ignore_errors=True)


class PlatformServer:
    def __init__(self, desktop, pki_dir, plan):
        self.process = desktop.group.start([sys.executable, os.path.join(HERE, "bench_server.py"), pki_dir,
                                            json.dumps(plan)], desktop.env, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode().strip()
        if not line.startswith("PORT "):
            sys.exit("the platform stand-in did not start")
        self.origin = "https://127.0.0.1:%d" % int(line[5:])


def write_settings(desktop, server_origin, zoom=1.0):
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "org.ilvo.desktop")
    os.makedirs(folder, exist_ok=True)
    url = server_origin + "/"
    settings = {
        "active": url, "auto_open": True,
        "servers": [{"url": url, "label": "Plateforme", "last_ok": 0, "last_latency_ms": 0, "last_opened": 0}],
        "window": {"width": 1000, "height": 700, "maximized": False, "zoom": zoom},
    }
    with open(os.path.join(folder, "desktop-settings.json"), "w") as out:
        json.dump(settings, out, indent=2)


def plan_text(plan):
    return ",".join("%s=%d" % (key, value) for key, value in plan.items())


def start_program(desktop, program, driver, plan, report, log_path, preload_first=None, extra_env=None):
    """The program with the driver preloaded (after `preload_first`, the
    sanitizer runtime of a sanitized program, which must come first)."""
    env = dict(desktop.env, ORVA_BENCH_PLAN=plan_text(plan), ORVA_BENCH_REPORT=report,
               LD_PRELOAD=" ".join(([preload_first] if preload_first else []) + [driver]))
    env.update(extra_env or {})
    return desktop.group.start([program], env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT, cores=CORES)


def read_report(path):
    """The driver's report as (values, counts, stalls, samples, views, other lines)."""
    values, counts, stalls, samples, views, lines = {}, {}, [], [], [], []
    durations = {}
    for line in open(path).read().splitlines():
        parts = line.split(" ")
        if parts[0] == "stall":
            stalls.append((int(parts[1]), int(parts[2])))
        elif parts[0] == "sample":
            samples.append((int(parts[1]), parts[2:]))
        elif parts[0] == "count":
            counts[parts[1]] = int(parts[2])
        elif parts[0] == "duration":
            counts["%s_ms_median" % parts[1]] = int(parts[3]) / 1000
            counts["%s_ms_max" % parts[1]] = int(parts[4]) / 1000
        elif parts[0] == "view":
            views.append((parts[1], parts[2]))
        elif len(parts) == 2 and re.fullmatch(r"-?\d+", parts[1]):
            values[parts[0]] = int(parts[1])
        else:
            lines.append(line)
    return values, counts, stalls, samples, views, lines


def wait_for_report(path, process, timeout, needle=None):
    """Waits until the report exists (and holds the line `needle`); exits when
    the program ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and (needle is None or needle in open(path).read().splitlines()):
            return True
        if process.poll() is not None:
            return False
        time.sleep(0.2)
    return False


def run_ended(report):
    """The driver writes its report whole; the run's figures come at its end."""
    try:
        return any(line.startswith("run_ms ") for line in open(report).read().splitlines())
    except OSError:
        return False


def wait_for_run_end(report, process, timeout):
    """Waits for the end of the driver's run; False when the program ended
    or the time ran out first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None:
        if run_ended(report):
            return True
        time.sleep(0.5)
    return run_ended(report)


# --- Memory of a process tree

def _children():
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            text = open("/proc/%s/stat" % name).read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(name))
    return children


# What is read of each process, KiB:
#   rss   resident pages, shared ones counted in every process that maps them
#   pss   resident pages, each shared among the processes that map it (so it
#         moves when other programs of the machine load the same libraries)
#   uss   pages that this process alone maps
#   anon  anonymous and shared-memory pages (PSS): heaps, stacks, buffers,
#         WebKit's shared memory; nothing outside the tree shares them and the
#         kernel cannot drop them, so growth is judged on them
MEASURES = ("rss", "pss", "uss", "anon")


def _rollup(pid):
    fields = {}
    try:
        for line in open("/proc/%d/smaps_rollup" % pid):
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    except OSError:
        return None
    return {"rss": fields.get("Rss", 0), "pss": fields.get("Pss", 0),
            "uss": fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0),
            "anon": fields.get("Pss_Anon", 0) + fields.get("Pss_Shmem", 0)}


def tree_processes(pid):
    """[(pid, name, memory)] of `pid` and its descendants."""
    children = _children()
    found = []
    pending = [pid]
    while pending:
        p = pending.pop()
        try:
            name = open("/proc/%d/comm" % p).read().strip()
        except OSError:
            continue
        memory = _rollup(p)
        if memory is not None:
            found.append((p, name, memory))
        pending.extend(children.get(p, []))
    return found


def _sum(memories):
    total = {key: sum(m[key] for m in memories) for key in MEASURES}
    total["processes"] = len(memories)
    return total


def tree_memory(pid):
    """The tree's memory: MEASURES (KiB) summed, and "processes"."""
    return _sum([memory for _, _, memory in tree_processes(pid)])


def kind_of_process(root, pid, name):
    return "ui" if pid == root else "web" if name.startswith("WebKitWebProces") else \
        "network" if name.startswith("WebKitNetworkPr") else "other"


def tree_by_kind(pid):
    """{"ui"|"web"|"network"|"other": memory as tree_memory gives it}."""
    kinds = {"ui": [], "web": [], "network": [], "other": []}
    for p, name, memory in tree_processes(pid):
        kinds[kind_of_process(pid, p, name)].append(memory)
    return {kind: _sum(memories) for kind, memories in kinds.items()}


def machine_load():
    return open("/proc/loadavg").read().split()[0]


# --- Stall attribution

def symbolize(frames_by_module):
    """{module: {offset, …}} -> {(module, offset): "function (file:line)"} for
    modules with symbols (addr2line)."""
    names = {}
    for module, offsets in frames_by_module.items():
        offsets = sorted(offsets)
        out = subprocess.run(["addr2line", "-f", "-C", "-e", module] + ["0x%x" % o for o in offsets],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().splitlines()
        for i, offset in enumerate(offsets):
            if 2 * i + 1 < len(out) and out[2 * i] != "??":
                where = os.path.basename(out[2 * i + 1].split(" ")[0])
                names[(module, offset)] = "%s (%s)" % (out[2 * i], where)
    return names


def parse_frame(frame):
    """"module:symbol+0xoff" or "module+0xoff" -> (module, symbol or None, offset)."""
    match = re.fullmatch(r"(.*?)(?::(.*))?\+0x([0-9a-f]+)", frame)
    if not match:
        return frame, None, 0
    return match.group(1), match.group(2), int(match.group(3), 16)


# Libraries that only carry out what their caller asks, without work of their
# own: time spent there on behalf of the program's code is the program's.
SYSTEM_LIBRARIES = ("libc.so", "libstdc++.so", "libm.so", "libgcc_s.so", "ld-linux", "libpthread.so",
                    "libasan.so", "libubsan.so", "libsodium.so", "libcrypto.so", "libssl.so", "libcurl.so")
# The loop itself, entered from the program's start: not work.
LOOP_ENTRY = re.compile(r"(main|orva::\(anonymous namespace\)::run|orva::window::gtk::GtkWindowShell::do_run"
                        r"|orva::window::WindowShell::run)\b")
DRIVER_STAND_INS = ("webkit_web_view_load_uri", "gtk_init_check")
OWNERS = ("ours", "engine via ours", "engine", "driver", "idle", "unsampled")


def _describe(frame, names):
    module, symbol, offset = parse_frame(frame)
    return names.get((module, offset)) or "%s:%s" % (os.path.basename(module), symbol or hex(offset))


def classify_sample(frames, program, driver, names):
    """(owner, text) of one stack of the main thread, innermost frame first."""
    for k, frame in enumerate(frames):
        module, symbol, offset = parse_frame(frame)
        real = os.path.realpath(module)
        if real == driver:
            # Its stand-ins for the library's own functions pass the call on.
            if symbol in DRIVER_STAND_INS or any(s in names.get((module, offset), "") for s in DRIVER_STAND_INS):
                continue
            return "driver", _describe(frame, names)
        if real != program:
            continue
        name = names.get((module, offset), "?")
        if LOOP_ENTRY.match(name):
            break
        below = [parse_frame(f)[0] for f in frames[:k]]
        inner = " <- ".join(_describe(f, names) for f in frames[:min(k, 2)])
        if all(any(lib in os.path.basename(m) for lib in SYSTEM_LIBRARIES) for m in below):
            return "ours", name + (" -> " + inner if inner else "")
        return "engine via ours", name + " -> " + inner
    inner = frames[0] if frames else ""
    _, symbol, _ = parse_frame(inner)
    text = " <- ".join(_describe(f, names) for f in frames[:3])
    # Waiting in the loop's own poll, not in a reply from the X server.
    caller = parse_frame(frames[1])[0] if len(frames) > 1 else ""
    if symbol and re.search(r"\bpoll\b|ppoll|g_poll", symbol) and "libglib" in caller and \
            not any("g_main_context_iteration" in f for f in frames[:4]):
        return "idle", text
    return "engine", text


def symbolize_samples(program, driver, samples):
    """The names of the frames of `samples` that lie in the program or the
    driver, as symbolize gives them."""
    program, driver = os.path.realpath(program), os.path.realpath(driver)
    wanted = {}
    for _, frames in samples:
        for frame in frames:
            module, _, offset = parse_frame(frame)
            if os.path.realpath(module) in (program, driver):
                wanted.setdefault(module, set()).add(offset)
    return symbolize(wanted)


def attribute_stalls(program, driver, stalls, samples, threshold_us=16000):
    """Each stall over the threshold, put down to what the main thread was
    doing while it lasted (its stacks sampled by the driver): "ours" when the
    program's own code ran (or the C library on its behalf: a write, an
    fsync), "engine via ours" when a call of the program's into GTK, GLib or
    WebKit did the work, "engine" when no program code was on the stack
    (GTK, WebKit, X), "driver" for the benchmark's own actions, "idle" when
    the thread waited in poll (it had no core: the machine's load). Returns
    (start_us, lateness_us, owner, text) per stall; the first owner of
    OWNERS found in its samples wins."""
    program, driver = os.path.realpath(program), os.path.realpath(driver)
    names = symbolize_samples(program, driver, samples)
    result = []
    for start, lateness in stalls:
        if lateness <= threshold_us:
            continue
        found = [classify_sample(frames, program, driver, names)
                 for t, frames in samples if start <= t <= start + lateness + 2000]
        found.sort(key=lambda item: OWNERS.index(item[0]))
        owner, text = found[0] if found else ("unsampled", "")
        result.append((start, lateness, owner, text))
    return result


def dump_samples(program, driver, samples):
    """Every sample, symbolised, for a closer look."""
    names = symbolize_samples(program, driver, samples)
    for t, frames in samples:
        print("sample at %.3f s" % (t / 1e6))
        for frame in frames:
            print("    " + _describe(frame, names))
