#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The options window driven the way a screen reader drives it.

An X server (Xvfb) and a session bus of the test's own, the accessibility
bus started on it as a desktop starts it (at-spi2-core), then `qor-options
gui` with Qt's accessibility on. Through AT-SPI alone (python3-pyatspi) the
test walks the window's tree (roles, names, states, relations, order),
toggles options by their accessibility action, hears the notice of a lock
that arrives meanwhile, presses OK by its action, and reads the store back.

    window_through_atspi.py PROGRAM

Exit status: 0 passed, 1 failed, 77 skipped (something it needs is missing;
under CI, with CI set, that is a failure instead).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PROGRAM = sys.argv[1] if len(sys.argv) > 1 else ""
IN_CI = bool(os.environ.get("CI"))
failures = []


def missing(what):
    print(("FAIL" if IN_CI else "SKIP") + ": " + what, file=sys.stderr)
    sys.exit(1 if IN_CI else SKIP)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def eventually(condition, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump(0.05)
        try:
            value = condition()
        except Exception:  # an object that went away meanwhile
            value = None
        if value:
            return value
    return None


def pump(seconds):
    """Lets AT-SPI deliver what it has (events, caches) for a while."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not context.iteration(False):
            time.sleep(0.01)


for tool in ("Xvfb", "dbus-daemon", "xdotool"):
    if shutil.which(tool) is None:
        missing(tool + " is not installed (tools/install-deps installs it)")
if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
    missing("at-spi2-core is not installed (tools/install-deps installs it)")
if not os.access(PROGRAM, os.X_OK):
    missing("no program to test: " + repr(PROGRAM))

work = tempfile.mkdtemp(prefix="qor-atspi-")
children = []


def start(args, **kwargs):
    child = subprocess.Popen(args, **kwargs)
    children.append(child)
    return child


def stop_all():
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
    shutil.rmtree(work, ignore_errors=True)


try:
    # The X server; it writes its display number once it takes clients.
    read_end, write_end = os.pipe()
    start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
           "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
          stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.endswith(b"\n"):
        missing("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number.decode().strip()

    # A session bus of the test's own: nothing of the machine's session is
    # touched, and the accessibility bus is activated on it by name.
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        missing("dbus-daemon gave no address")
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    try:
        import pyatspi
    except ImportError:
        missing("python3-pyatspi is not installed (tools/install-deps installs it)")

    user = os.path.join(work, "settings.sqlite")
    admin = os.path.join(work, "admin.sqlite")
    env = dict(os.environ, QOR_USER_SETTINGS=user, QOR_ADMIN_SETTINGS=admin,
               QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8", LANGUAGE="")
    env.pop("WAYLAND_DISPLAY", None)
    # A sanitizer build of the program: Qt's and the bus library's own
    # libraries are not built with the sanitizers; only reports with a frame
    # in them are dropped (as in the windowed front end's test programs).
    leaks = os.path.join(work, "lsan.supp")
    with open(leaks, "w") as f:
        f.write("leak:libQt6Core.so\nleak:libdbus-1.so\n")
    races = os.path.join(work, "tsan.supp")
    with open(races, "w") as f:
        f.write("race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n"
                "race:libQt6XcbQpa.so\nrace:libQt6DBus.so\nrace:libdbus-1.so\n"
                "deadlock:libdbus-1.so\nrace:libglib-2.0.so\n")
    for name, file in (("LSAN_OPTIONS", leaks), ("TSAN_OPTIONS", races)):
        env[name] = (env.get(name, "") + " suppressions=" + file).strip()

    def qor(*args):
        return subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                              timeout=120)

    # What the page shows, in the order of the screen: headings and options.
    shown = qor("show")
    check(shown.returncode == 0, "qor-options show: " + shown.stderr)
    screen = []
    for line in shown.stdout.splitlines():
        heading = re.match(r"^(\S.*?) -{3,}$", line)
        option = re.match(r"^\[(open|locked)\]\s+\[.\] (.*)$", line)
        if heading:
            screen.append(("heading", heading.group(1)))
        elif option:
            screen.append(("option", option.group(2)))
    options = [text for kind, text in screen if kind == "option"]
    check(len(options) == 6, "show lists six options: %r" % options)
    heading_of = {}
    current = None
    for kind, text in screen:
        if kind == "heading":
            current = text
        else:
            heading_of[text] = current
    thread, thread_std, colour, tr, vid, iwo = options

    gui = start([PROGRAM, "gui"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                text=True)

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "qor-options":
                return app
        return None

    def walk(node, out):
        out.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, out)
        return out

    def window_nodes():
        app = application()
        if app is None:
            return []
        return walk(app, [])

    def find(role, name=None, nodes=None):
        for node in nodes if nodes is not None else window_nodes():
            if node.getRole() == role and (name is None or node.name == name):
                return node
        return None

    def boxes():
        return [n for n in window_nodes() if n.getRole() == pyatspi.ROLE_CHECK_BOX]

    def state(node, s):
        return node.getState().contains(s)

    def press(key):
        """One key pressed and released on the X server, into the window."""
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(gui.pid)],
                                 capture_output=True, text=True).stdout.split()
        if not check(windows, "the window is on the X server"):
            return
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], check=True, timeout=30)
        subprocess.run(["xdotool", "key", key], check=True, timeout=30)

    def action(node, wanted):
        actions = node.queryAction()
        for i in range(actions.nActions):
            if actions.getName(i) == wanted:
                return actions.doAction(i)
        raise AssertionError("%s has no action %s (has %r)" % (node.name, wanted, [
            actions.getName(i) for i in range(actions.nActions)]))

    if not eventually(lambda: len(boxes()) == 6, 30):
        check(False, "the window's six options never showed through AT-SPI")
        raise SystemExit

    # The tree in the order of the screen: headings then their options.
    nodes = window_nodes()
    order = [("heading", n.name) for n in nodes
             if n.getRole() == pyatspi.ROLE_LABEL and n.name in heading_of.values()]
    order = [(("option", n.name) if n.getRole() == pyatspi.ROLE_CHECK_BOX else ("heading", n.name))
             for n in nodes
             if n.getRole() == pyatspi.ROLE_CHECK_BOX or
             (n.getRole() == pyatspi.ROLE_LABEL and n.name in heading_of.values())]
    check(order == screen, "the tree's order is the screen's:\n  %r\n  %r" % (order, screen))

    for box in boxes():
        check(box.name in options, "a check box named %r" % box.name)
        labels = [r.getTarget(i).name for r in box.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for i in range(r.getNTargets())]
        check(heading_of.get(box.name) in labels,
              "%r is labelled by its heading %r (labelled by %r)" % (box.name,
                                                                      heading_of.get(box.name),
                                                                      labels))
        check("PRT_" not in box.description, "no key in %r" % box.description)
        check(state(box, pyatspi.STATE_FOCUSABLE), "%r is focusable" % box.name)
    first = find(pyatspi.ROLE_CHECK_BOX, thread)
    check(eventually(lambda: state(first, pyatspi.STATE_FOCUSED)),
          "the focus starts on the first option")

    # Name or description changes of controls, while options change: a
    # toggle changes neither, a lock only those of its option.
    heard = []

    def listener(event):
        heard.append((event.type, event.source.name if event.source else ""))

    pyatspi.Registry.registerEventListener(
        listener, "object:property-change:accessible-name",
        "object:property-change:accessible-description")
    pump(0.5)  # the listener known to the bus before anything changes

    # Toggled through the accessibility action, as a screen reader does.
    box = find(pyatspi.ROLE_CHECK_BOX, thread)
    check(not state(box, pyatspi.STATE_CHECKED), "%r starts unticked" % thread)
    action(box, "Toggle")
    check(eventually(lambda: state(find(pyatspi.ROLE_CHECK_BOX, thread), pyatspi.STATE_CHECKED)),
          "the Toggle action ticks %r" % thread)
    pump(0.5)
    check(heard == [], "no name or description changed, yet heard %r" % heard)

    # The technological results' warning comes that way too; its OK by its
    # action.
    action(find(pyatspi.ROLE_CHECK_BOX, tr), "Toggle")
    def warnings():
        app = application()
        return [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
                if w is not None and w.name == "Warning" and state(w, pyatspi.STATE_SHOWING)]

    warning = eventually(warnings)
    if check(warning, "a warning box opens for %r" % tr):
        button = find(pyatspi.ROLE_PUSH_BUTTON, "OK", walk(warning[0], []))
        check(button is not None, "the warning has an OK button")
        if button is not None:
            action(button, "Press")
        check(eventually(lambda: not warnings()), "the warning closes")

    # A click by the keyboard: Space on the focused option, pressed through
    # the X server as a person's key is. The page refreshes every control
    # after it; a refresh that changes no name or description is not heard
    # as a change of one.
    colour_box = find(pyatspi.ROLE_CHECK_BOX, colour)
    colour_box.queryComponent().grabFocus()
    check(eventually(lambda: state(find(pyatspi.ROLE_CHECK_BOX, colour), pyatspi.STATE_FOCUSED)),
          "%r takes the focus" % colour)
    colour_was = state(colour_box, pyatspi.STATE_CHECKED)
    del heard[:]
    press("space")
    check(eventually(lambda: state(find(pyatspi.ROLE_CHECK_BOX, colour), pyatspi.STATE_CHECKED)
                     != colour_was), "Space toggles %r" % colour)
    pump(0.5)
    check(heard == [], "a click fired %d name or description changes: %r" % (len(heard), heard))

    # An administrator locks an option the person changed and has the focus
    # on: the focus stays there, read-only, and the notice is an alert.
    vid_box = find(pyatspi.ROLE_CHECK_BOX, vid)
    vid_box.queryComponent().grabFocus()
    check(eventually(lambda: state(find(pyatspi.ROLE_CHECK_BOX, vid), pyatspi.STATE_FOCUSED)),
          "%r takes the focus" % vid)
    action(vid_box, "Toggle")
    check(eventually(lambda: not state(find(pyatspi.ROLE_CHECK_BOX, vid), pyatspi.STATE_CHECKED)),
          "the Toggle action unticks %r" % vid)
    del heard[:]
    locked = qor("--admin", "set", "-q", "--lock", "PRT_Settings_Vid_Panel=on")
    check(locked.returncode == 0, "the administrator's lock: " + locked.stderr)
    alert = eventually(lambda: [n for n in window_nodes() if n.getRole() == pyatspi.ROLE_ALERT
                                and state(n, pyatspi.STATE_SHOWING) and "dropped" in n.name])
    check(alert, "the dropped change is told by an alert")
    pump(0.5)
    described = {name for kind, name in heard if kind.endswith("accessible-description")}
    locked_now = {n.name for n in window_nodes()
                  if (n.description or "").startswith("Locked by the administrator")}
    check(vid in described and described <= locked_now,
          "descriptions changed of %r, not only of the option now locked and its padlock %r"
          % (sorted(described), sorted(locked_now)))
    renamed = {name for kind, name in heard if kind.endswith("accessible-name")}
    check(all("dropped" in name for name in renamed),
          "names changed other than the notice's: %r" % sorted(renamed))
    pyatspi.Registry.deregisterEventListener(
        listener, "object:property-change:accessible-name",
        "object:property-change:accessible-description")
    vid_box = find(pyatspi.ROLE_CHECK_BOX, vid)
    check(state(vid_box, pyatspi.STATE_FOCUSED), "the focus stayed on the locked option")
    check(state(vid_box, pyatspi.STATE_CHECKED), "the locked option shows the administrator's on")
    check(vid_box.description.startswith("Locked by the administrator: it stays on"),
          "the locked option says why: %r" % vid_box.description)
    check(state(vid_box, pyatspi.STATE_READ_ONLY) or not state(vid_box, pyatspi.STATE_EDITABLE),
          "the locked option is not editable")

    # OK through its action saves.
    action(find(pyatspi.ROLE_PUSH_BUTTON, "OK"), "Press")
    try:
        out, err = gui.communicate(timeout=30)
        check(gui.returncode == 0, "gui exits 0 after OK, not %r: %s" % (gui.returncode, err))
    except subprocess.TimeoutExpired:
        check(False, "the window did not close on OK")
    for name, expected in (("DisplayThread", "on"), ("DisplayTR", "on"),
                           ("DisplayColor", "on" if not colour_was else "off"),
                           ("DisplayVidPanelChkBtn", "on"), ("DisplaySurfaceIWO", "off")):
        got = qor("get", name).stdout.strip()
        check(got == expected, "the store has %s %s, not %r" % (name, expected, got))
    listed = qor("list").stdout
    check(re.search(r"PRT_Settings_Thread\s+1\s+user", listed) is not None,
          "the toggled option was saved as the user's: " + listed)
finally:
    stop_all()

print("%d failed" % len(failures) if failures else "passed")
sys.exit(1 if failures else 0)
