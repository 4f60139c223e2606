#!/usr/bin/python3
"""Hears nemadesk as a screen reader does: through the desktop accessibility interface
(AT-SPI), with every control found and pressed by the name it is heard by.

    atspi_check.py acquisition   # a short run: the time label is heard as "Ended"
    atspi_check.py workbench PROJECT ACQUISITION
                                 # "Plot Results": "#Particles" is heard with its value

The program is started by the calling script; this one waits for it on the bus.
Exit status 0 when every check holds, 1 otherwise, with the reasons on standard output.
"""
import os
import subprocess
import sys
import time

import pyatspi

failures = []


def fail(text):
    print("FAIL:", text)
    failures.append(text)


def walk(node, depth=0):
    """Every accessible below node, depth first, in the order a reader moves through."""
    if node is None or depth > 30:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "nemadesk":
            return a
    return None


def find(role, name, within=None):
    root = within or app()
    if root is None:
        return None
    for node in walk(root):
        try:
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        except Exception:  # a control that went while the tree was read
            continue
    return None


def after(caption, role, within):
    """The first control of role after the label caption, in reading order: what a reader
    hears next after the caption."""
    seen = False
    for node in walk(within):
        try:
            if seen and node.getRoleName() == role:
                return node
            if node.getRoleName() == "label" and node.name == caption:
                seen = True
        except Exception:
            continue
    return None


def wait_for(what, seconds, probe):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    fail(f"{what}: not heard within {seconds} s")
    dump()
    sys.exit(1)


def wait_find(role, name, seconds=30, within=None):
    return wait_for(f"{role} {name!r}", seconds, lambda: find(role, name, within))


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def press(node):
    # A control is pressed once it can be (a button waits greyed while its screen works).
    wait_for(f"{node.name!r} enabled", 30, lambda: enabled(node))
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            return
    fail(f"{node.name!r} has no press action")


def set_text(node, text):
    node.queryEditableText().setTextContents(text)


def shown_text(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def dump():
    a = app()
    if a is None:
        print("nemadesk is not on the accessibility bus")
        return
    for node in walk(a):
        try:
            print(f"  [{node.getRoleName()}] {node.name!r}")
        except Exception:
            pass


def acquisition():
    press(wait_find("push button", "START New Acquisition"))
    wait_find("label", "[ Connected OK on COM3 ]", 30)
    press(wait_find("push button", "Connect"))
    window = wait_find("frame", "nemadesk - Acquisition", 30)
    press(wait_find("link", "Next >", within=window))
    lapse = wait_for("the lapse box", 10, lambda: after("Lapse (min)", "text", window))
    set_text(lapse, "0.2")
    press(wait_find("push button", "Start", within=window))
    dialog = wait_find("dialog", "Project default", 10)
    set_text(wait_find("text", None, 10, within=dialog), "heard")
    press(wait_find("push button", "OK", within=dialog))
    # The button that now ends the run is heard as what it shows.
    wait_find("push button", "Stop", 30, within=window)
    if find("push button", "Start", window) is not None:
        fail('during the run a button is still heard as "Start"')
    wait_find("label", "Ended", 120, within=window)
    print('acquisition: the time label is heard as "Ended"')


def double_click(node):
    """Lists open an entry on a double click, which has no accessible action: the entry is
    found by its name and clicked where the accessibility interface says it is."""
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click",
                    "--repeat", "2", "--delay", "80", "1"], check=True)


def workbench(project, acquisition_name):
    press(wait_find("push button", "Check Results"))
    window = wait_find("filler", "Plate Reanalysis", 30)
    press(wait_find("push button", "...", within=window))
    double_click(wait_find("list item", project, 10, within=window))
    wait_find("list item", acquisition_name, 10, within=window)
    # The picture folder typed and LOAD pressed: a double click on the entry loads on a
    # timer, twice with a pause between, and a press in that pause would be undone.
    folder = os.path.abspath(os.path.join(project, acquisition_name, "img"))
    set_text(wait_find("text", "txt_file", 10, within=window), folder)
    ip = wait_find("text", "txt_ip1", 10, within=window)
    set_text(ip, "")  # the load writes the address there
    press(wait_find("push button", "LOAD", 10, within=window))
    # Loaded once the address box shows the instrument that took the pictures, which the
    # workbench reads from the first frame's name ("<tag>f0.jpg", "_" for ".").
    first = min(n for n in os.listdir(folder) if n.endswith("f0.jpg"))
    address = first[1:first.index("f", 1)].replace("_", ".")
    wait_for(f"the acquisition loaded (address {address})", 30,
             lambda: shown_text(ip) == address)
    # The label a reader hears after the caption, found once: reading the whole tree over
    # and over would hold up the program's playback.
    shown = wait_for("the label after \"#Particles:\"", 10,
                     lambda: after("#Particles:", "label", window))
    press(wait_find("push button", "Plot Results", 20, within=window))
    wait_for('"#Particles:" with a value', 120, lambda: shown.name not in ("", "-"))
    # Before the playback it showed "-", and a name fixed at construction stayed "-".
    if not shown.name.isdigit() or int(shown.name) == 0:
        fail(f'"#Particles:" is heard as {shown.name!r}, not a count of animals')
    else:
        print(f'workbench: "#Particles:" is heard as {shown.name}, the value it shows')


def main():
    wait_for("nemadesk on the accessibility bus", 30, app)
    if sys.argv[1] == "acquisition":
        acquisition()
    else:
        workbench(sys.argv[2], sys.argv[3])
    if failures:
        sys.exit(1)


main()
