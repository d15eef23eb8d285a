#!/usr/bin/python3
"""Drives the real Vantrell program as assistive technology does.

Controls are found through AT-SPI by role and accessible name; only the
canvas gestures (cards, ports, edges), which are no accessible objects, are
drawn with xdotool. Every step leaves a screenshot; a step that cannot go on
fails with the name of what it could not find.

Started by run_tour.sh inside a private X display and session bus.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

BINARY = os.environ["VANTRELL_BIN"]
HOME = os.environ["HOME"]
MODELS = os.environ.get("VANTRELL_MODELS_DIR", "")
SHOTS = os.environ.get("VANTRELL_TOUR_SCREENSHOTS") or os.path.join(os.getcwd(), "tour-screenshots")
# How long a step waits for what it looks for before it fails: only a hang
# should reach it, since the tour runs on busy shared machines too. Every
# wait ends as soon as what it waits for is there.
WAIT = float(os.environ.get("VANTRELL_TOUR_WAIT", "120"))


class TourError(Exception):
    pass


class Tour:
    def __init__(self):
        self.step_no = 0
        self.step_name = ""
        self.app_process = None
        self.focused = None
        # A call into the program waits for its answer as long as a step
        # waits for anything (libatspi's own default is under a second, which
        # a busy machine's program does not always make).
        pyatspi.setTimeout(int(WAIT * 1000), int(WAIT * 1000))
        # Pop-up windows (menus, the node picker) are no children of the
        # application object; assistive technology meets them through focus.
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")
        # Notices come and go: what a label said when it appeared is kept, so
        # a walk of the tree that comes too late for one still hears it.
        self.announced = []
        pyatspi.Registry.registerEventListener(self._on_announce, "object:property-change:accessible-name",
                                               "object:state-changed:showing")
        os.makedirs(SHOTS, exist_ok=True)
        for old in os.listdir(SHOTS):
            if old.endswith(".png") or old.endswith("-failure-tree.txt"):
                os.remove(os.path.join(SHOTS, old))

    # ------------------------------------------------------------ the program

    def start_app(self):
        log = open(os.path.join(HOME, "vantrell.log"), "ab")
        self.app_process = subprocess.Popen([BINARY], stdout=log, stderr=subprocess.STDOUT)
        self.app = self.poll(self._find_app, "application 'Vantrell' on the accessibility bus")
        self.window = self.poll(lambda: self._child_window("Vantrell"),
                                "main window 'Vantrell' (windows: %s)" % self._window_names())
        # Without a window manager the keyboard goes where the pointer is.
        self.point_into(self.window)

    def _on_focus(self, event):
        if event.detail1:
            self.focused = event.source

    def _on_announce(self, event):
        try:
            if event.source.getRoleName() != "label":
                return
            if event.type.startswith("object:property-change") and isinstance(event.any_data, str):
                self.announced.append(event.any_data)
            elif event.detail1:
                self.announced.append(event.source.name or "")
        except Exception:  # the label may be gone already
            pass

    def notice(self, test, what, since=0):
        """The text of a label that satisfies test: one shown now, or one
        announced (named or shown) since the mark `since` (a length of
        self.announced taken before the action that posts it)."""
        def probe():
            for text in self.announced[since:]:
                if text and test(text):
                    return text
            for label in self.find_all("label"):
                if label.name and test(label.name):
                    return label.name
            return None
        return self.poll(probe, what)

    def focused_in(self, role, name):
        """The window of the focused control, when it is the named one."""
        node = self.focused
        while node is not None:
            try:
                if node.getRoleName() == role and node.name == name:
                    return node
                node = node.parent
            except Exception:
                return None
        return None

    def _find_app(self):
        if self.app_process.poll() is not None:
            raise TourError("the program ended on start with status %s" % self.app_process.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "Vantrell":
                return a
        return None

    def _child_window(self, name):
        for i in range(self.app.childCount):
            w = self.app.getChildAtIndex(i)
            if w is not None and w.name == name and w.getRoleName() in ("frame", "window", "filler", "dialog"):
                return w
        return None

    def _window_names(self):
        try:
            return ", ".join("%s '%s'" % (w.getRoleName(), w.name) for w in self.windows())
        except Exception as e:
            return str(e)

    def windows(self):
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def wait_exit(self, timeout=None):
        try:
            return self.app_process.wait(timeout or WAIT)
        except subprocess.TimeoutExpired:
            raise TourError("the program did not end")

    def stop_app(self):
        if self.app_process and self.app_process.poll() is None:
            self.app_process.kill()
            self.app_process.wait()

    # ------------------------------------------------------------ finding

    def poll(self, probe, what, timeout=None):
        deadline = time.monotonic() + (timeout or WAIT)
        last = None
        while True:
            try:
                found = probe()
                if found:
                    return found
            except TourError:
                raise
            except Exception as e:  # objects vanish while the tree changes
                last = e
            context = GLib.MainContext.default()
            while context.pending():
                context.iteration(False)
            if time.monotonic() > deadline:
                extra = " (%s)" % last if last else ""
                raise TourError("step '%s': no %s%s" % (self.step_name, what, extra))
            time.sleep(0.2)

    @staticmethod
    def walk(root, max_children=400):
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            try:
                n = node.childCount
            except Exception:
                continue
            if n > max_children:
                n = max_children
            for i in reversed(range(n)):
                try:
                    stack.append(node.getChildAtIndex(i))
                except Exception:
                    pass

    @staticmethod
    def showing(node):
        try:
            return node.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False

    def find_all(self, role, name=None, root=None, contains=False):
        roots = [root] if root is not None else self.windows()
        found = []
        for r in roots:
            for node in self.walk(r):
                try:
                    if node.getRoleName() != role or not self.showing(node):
                        continue
                    if name is None or node.name == name or (contains and name in (node.name or "")):
                        found.append(node)
                except Exception:
                    pass
        return found

    def find(self, role, name, root=None, contains=False, timeout=None):
        return self.poll(lambda: (self.find_all(role, name, root, contains) or [None])[0],
                         "%s named '%s'" % (role, name), timeout)

    # ------------------------------------------------------------ acting

    def press(self, role, name, root=None):
        node = self.find(role, name, root)
        self.act(node)
        return node

    def act(self, node):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i).lower() in ("press", "click", "activate", "jump", "toggle", "showmenu"):
                action.doAction(i)
                return
        if action.nActions:
            action.doAction(0)
            return
        raise TourError("step '%s': %s '%s' offers no action" % (self.step_name, node.getRoleName(), node.name))

    def set_text(self, node, text):
        editable = node.queryEditableText()
        editable.setTextContents(text)

    def text_of(self, node):
        t = node.queryText()
        return t.getText(0, t.characterCount)

    def choose_in_combo(self, role, name, item, root=None):
        """Opens the combo box's list and walks it with the arrow keys, as a
        keyboard user does, until the item is current; Return takes it. After
        each key it waits until the list has followed."""
        combo = self.find(role, name, root)
        self.focus_main_window()
        action = combo.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        action.doAction(names.index("showmenu") if "showmenu" in names else 0)
        self.find("list item", item, combo)  # the list is open

        def current():
            """The name of the entry the keys are on, None before there is one."""
            entries = self.find_all("list item", None, combo)
            for state in (pyatspi.STATE_FOCUSED, pyatspi.STATE_SELECTED):
                for entry in entries:
                    if entry.getState().contains(state):
                        return entry.name
            return None
        def names_in_list():
            return [entry.name for entry in self.find_all("list item", None, combo)]
        for _ in range(len(names_in_list()) + 1):
            was = current()
            if was == item:
                self.key("Return")
                return combo
            # Up for an entry above the current one, else Down.
            entries = names_in_list()
            up = was in entries and item in entries and entries.index(item) < entries.index(was)
            self.key("Up" if up else "Down")
            try:
                self.poll(lambda: current() not in (None, was), "entry after '%s' in the %s named '%s'"
                          % (was, role, name))
            except TourError:
                break
        raise TourError("step '%s': entry '%s' of the %s named '%s' never became current"
                        % (self.step_name, item, role, name))

    def focus_main_window(self):
        # No window manager runs here: when a dialog closes, the keyboard
        # focus falls back to the root window, and nobody hands it back.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vantrell$", "windowfocus", "--sync"],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def key(self, keysym, ctrl=False, shift=False):
        names = {"k": 0x6B, "q": 0x71, "space": 0x20, "Return": 0xFF0D, "Escape": 0xFF1B, "Down": 0xFF54,
                 "Up": 0xFF52, "End": 0xFF57, "Tab": 0xFF09}
        sym = names.get(keysym, keysym)
        mask = (4 if ctrl else 0) | (1 if shift else 0)
        if mask:
            pyatspi.Registry.generateKeyboardEvent(mask, None, pyatspi.KEY_LOCKMODIFIERS)
        try:
            pyatspi.Registry.generateKeyboardEvent(sym, None, pyatspi.KEY_SYM)
        finally:
            if mask:
                pyatspi.Registry.generateKeyboardEvent(mask, None, pyatspi.KEY_UNLOCKMODIFIERS)

    def extents(self, node):
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True)

    def point_into(self, node):
        x, y, w, h = self.extents(node)
        self.xdotool("mousemove", x + w // 2, y + h // 2)

    def drag(self, start, end):
        """A pointer drag in steps, as a hand makes it. The pauses only pace
        the gesture: the X server hands the events over in order whatever the
        speed, and the caller waits for what the drag was to do."""
        self.xdotool("mousemove", start[0], start[1])
        time.sleep(0.1)
        self.xdotool("mousedown", 1)
        steps = 8
        for i in range(1, steps + 1):
            self.xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                         start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        self.xdotool("mouseup", 1)

    def nav(self, label):
        """Goes to a page through its sidebar entry."""
        self.press("push button", label)

    # ------------------------------------------------------------ steps

    def shot(self):
        path = os.path.join(SHOTS, "%02d-%s.png" % (self.step_no, self.step_name.replace(" ", "-")))
        subprocess.run(["import", "-window", "root", path], check=False)

    def step(self, name, body):
        self.step_no += 1
        self.step_name = name
        started = time.monotonic()
        try:
            body()
        except Exception:
            # What the program showed at the failure, for the reader of the log.
            try:
                with open(os.path.join(SHOTS, "%02d-failure-tree.txt" % self.step_no), "w") as out:
                    for w in self.windows():
                        dump(w, out=out)
            except Exception:
                pass
            raise
        finally:
            self.shot()
        print("tour: %02d %s (%.1f s)" % (self.step_no, name, time.monotonic() - started), flush=True)


def dump(root, depth=0, out=sys.stdout, limit=60):
    try:
        out.write("%s%s '%s' %s\n" % ("  " * depth, root.getRoleName(), root.name,
                                      "" if Tour.showing(root) else "(hidden)"))
        for i in range(min(root.childCount, limit)):
            dump(root.getChildAtIndex(i), depth + 1, out, limit)
    except Exception as e:
        out.write("%s<%s>\n" % ("  " * depth, e))


def main():
    tour = Tour()
    try:
        if os.environ.get("VANTRELL_TOUR_DUMP"):
            tour.step_name = "dump"
            tour.start_app()
            tour.poll(lambda: tour.find_all("push button"), "push button in the main window")
            for w in tour.windows():
                dump(w)
            tour.shot()
            return 0
        # The steps import this module by its name: one module, one TourError.
        sys.modules.setdefault("tour", sys.modules[__name__])
        tour_steps = __import__(os.environ.get('VANTRELL_TOUR_STEPS', 'tour_steps'))
        tour_steps.run(tour)
    except TourError as e:
        print("tour: FAILED: %s" % e, file=sys.stderr, flush=True)
        return 1
    finally:
        tour.stop_app()
    print("tour: all steps passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
