"""The tour's steps: each finds its controls by role and accessible name."""

import csv
import os
import time

import pyatspi

from tour import MODELS, HOME, TourError

SHELF = "Tour Shelf"
WORKFLOW = "Tour Flow"
CHAT_TEXT = "Hello from the desktop tour"
NOTE_TEXT = "Vantrell desktop tour note.\n\nA second paragraph for the knowledge base.\n"
SAVED_TEXT = "written by the tour"


def choose_file(tour, path, button):
    """Answers the app's (widget-based) file dialog with a path typed into
    its file name field."""
    dialog = tour.poll(lambda: next((w for w in tour.windows()
                                     if w.getRoleName() == "dialog" and tour.showing(w)
                                     and tour.find_all("push button", button, w)), None),
                       "file dialog with a push button named '%s'" % button)
    fields = [t for t in tour.find_all("text", None, dialog) if "name" in (t.name or "").lower()]
    if not fields:
        raise TourError("step '%s': no text field named 'File name' in the file dialog" % tour.step_name)
    tour.set_text(fields[0], path)
    tour.press("push button", button, dialog)
    tour.poll(lambda: not tour.showing(dialog) or dialog not in tour.windows(), "closing of the file dialog")


def list_texts(tour, list_name):
    lists = tour.find_all("list", list_name) + tour.find_all("table", list_name)
    if not lists:
        return None
    items = []
    for node in tour.walk(lists[0]):
        if node.getRoleName() in ("list item", "table cell") and node.name:
            items.append(node.name)
    return items


def skip_onboarding(tour):
    tour.press("push button", "I already have my own GGUF models (skip setup)")
    tour.find("label", "System Settings", contains=True)


def choose_models(tour):
    llama = os.path.join(MODELS, "tiny-llama.gguf")
    embed = os.path.join(MODELS, "tiny-embed.gguf")
    tour.press("push button", "Choose the language model file")
    choose_file(tour, llama, "Open")
    tour.find("label", "tiny-llama.gguf")
    tour.press("push button", "Change the embedding model")
    choose_file(tour, embed, "Open")
    tour.find("label", "tiny-embed.gguf")


def chat(tour):
    tour.nav("Conversations")
    field = tour.find("text", "Message")
    tour.set_text(field, CHAT_TEXT)
    tour.poll(lambda: tour.find_all("push button", "Send") and
              tour.find_all("push button", "Send")[0].getState().contains(pyatspi.STATE_ENABLED),
              "enabled push button named 'Send'")
    tour.press("push button", "Send")

    def answered():
        texts = list_texts(tour, "Messages") or []
        if len(texts) >= 2 and any(CHAT_TEXT in t for t in texts[:-1]) and texts[-1].strip() \
                and CHAT_TEXT not in texts[-1]:
            return texts
        return None
    tour.poll(answered, "reply bubble in the list named 'Messages'")
    # The answer's painted Copy button is reachable as a button of its own.
    tour.find("push button", "Copy")


def shelf_selector(tour):
    """The bookshelf selector: named "Bookshelf" until it shows one, then
    after the one it shows (a new bookshelf is selected at once)."""
    return tour.poll(lambda: (tour.find_all("combo box", "Bookshelf") + tour.find_all("combo box", SHELF) or
                              [None])[0], "combo box named 'Bookshelf'")


def bookshelf(tour):
    note = os.path.join(HOME, "tour-note.txt")
    with open(note, "w") as f:
        f.write(NOTE_TEXT)
    tour.nav("Knowledge Base")
    tour.press("push button", "New Bookshelf")
    tour.set_text(tour.find("text", "New Bookshelf"), SHELF)
    tour.press("push button", "Create")
    tour.poll(lambda: not tour.find_all("dialog", "New Bookshelf"), "closing of the dialog 'New Bookshelf'")
    tour.choose_in_combo("combo box", shelf_selector(tour).name, SHELF)
    tour.poll(lambda: not tour.find_all("label", "No Bookshelf Selected"), "bookshelf '%s' shown" % SHELF)
    tour.press("push button", "Import Document")
    choose_file(tour, note, "Open")
    tour.press("push button", "Process & Import")
    tour.poll(lambda: any("tour-note.txt" in t for t in (list_texts(tour, "Documents") or [])),
              "row 'tour-note.txt' in the list named 'Documents'")
    # So is the row's painted delete button.
    tour.find("push button", "Delete Document")


def run_all(tour):
    tour.step("skip onboarding", lambda: skip_onboarding(tour))
    tour.step("choose models", lambda: choose_models(tour))
    tour.step("chat", lambda: chat(tour))
    tour.step("create bookshelf", lambda: bookshelf(tour))
    tour.step("build workflow", lambda: workflow(tour))
    tour.step("dashboard export", lambda: dashboard(tour))
    tour.step("quit and restart", lambda: quit_and_restart(tour))


def run(tour):
    tour.start_app()
    run_all(tour)


def add_node(tour, canvas, picker_label):
    """Opens the node picker with its keyboard shortcut and picks a node; the
    card lands with its top left corner in the middle of the canvas."""
    tour.focus_main_window()
    canvas.queryComponent().grabFocus()
    tour.key("k", ctrl=True)
    picker = tour.poll(lambda: tour.focused_in("dialog", "Add a node"), "dialog named 'Add a node' with the focus")
    search = tour.poll(lambda: tour.focused_in("text", 'Search nodes (e.g., "SQL", "LLM")...'),
                       "focused text field named 'Search nodes (e.g., \"SQL\", \"LLM\")...'")
    tour.set_text(search, picker_label)
    tour.find("list item", picker_label, picker, contains=True)
    tour.key("Return")
    tour.poll(lambda: not tour.showing(picker), "closing of the node picker")


def workflow(tour):
    target = os.path.join(HOME, "tour-output.txt")
    tour.nav("Workflows")
    tour.press("push button", "Add new Workflow")
    tour.press("push button", "Rename Workflow")
    tour.set_text(tour.find("text", "Rename Workflow"), WORKFLOW)
    tour.press("push button", "Save")
    # The chooser is named after the workflow it shows.
    tour.find("combo box", WORKFLOW)
    canvas = tour.find("filler", "Workflow canvas")
    cx, cy, cw, ch = tour.extents(canvas)
    centre = (cx + cw // 2, cy + ch // 2)

    # Card geometry at the canvas's starting zoom (1.0): 280 wide, the port
    # rows centred 56 below the top; the header is the top 40.
    add_node(tour, canvas, "Raw Text Input")
    text_field = tour.find("text", "Type your text here ...")
    before = tour.extents(text_field)[0]
    first = (centre[0] - 420, centre[1] - 200)
    tour.drag((centre[0] + 100, centre[1] + 20), (first[0] + 100, first[1] + 20))
    # The card's form went with it.
    tour.poll(lambda: tour.extents(text_field)[0] <= before - 300,
              "card 'Raw Text Input' at the left, where it was dragged")
    add_node(tour, canvas, "Save File")
    second = centre
    tour.drag((first[0] + 280, first[1] + 56), (second[0], second[1] + 56))
    # The canvas tells assistive technology what it holds.
    tour.poll(lambda: canvas.description == "2 nodes, 1 connection",
              "description '2 nodes, 1 connection' of the filler named 'Workflow canvas'")

    text_field = tour.find("text", "Type your text here ...")
    tour.set_text(text_field, SAVED_TEXT)
    tour.set_text(tour.find("text", "File Path"), target)
    saved = "Successfully saved Workflow to Database!"
    mark = len(tour.announced)
    tour.press("push button", "Save Workflow")
    tour.notice(lambda text: text == saved, "label named '%s'" % saved, mark)
    tour.press("push button", "Run Now")
    tour.poll(lambda: os.path.exists(target) and open(target).read() == SAVED_TEXT,
              "file '%s' written by the run" % target)


def dashboard(tour):
    tour.nav("Execution Dashboard")
    tour.poll(lambda: len(list_texts(tour, "Execution log") or []) >= 2, "rows in the list named 'Execution log'")
    mark = len(tour.announced)
    tour.press("push button", "Export CSV")
    # The log goes to the documents folder; the notice names the file.
    try:
        found = tour.notice(lambda text: "Export to:" in text, "label named 'Export to: ...'", mark)
    except Exception as e:
        raise type(e)("%s; labels announced: %s" % (e, sorted(set(tour.announced[mark:]))))
    path = found.split("Export to:", 1)[1].strip()

    def exported():
        if not os.path.exists(path):
            return None
        with open(path, newline="") as f:
            rows = list(csv.reader(f))
        return rows if len(rows) >= 3 and any(SAVED_TEXT in ",".join(r) or "Tour Flow" in ",".join(r)
                                              for r in rows) else None
    tour.poll(exported, "CSV file '%s' with the run's lines" % path)


def quit_and_restart(tour):
    tour.focus_main_window()
    tour.key("q", ctrl=True)
    tour.wait_exit()
    tour.start_app()
    tour.nav("Conversations")
    tour.poll(lambda: list_texts(tour, "Chats"), "session in the list named 'Chats'")
    tour.nav("Knowledge Base")
    tour.find("list item", SHELF, shelf_selector(tour))
    tour.nav("Workflows")
    # The chooser is named "Workflow" until it shows one, then after it.
    chooser = tour.poll(lambda: (tour.find_all("combo box", "Workflow") + tour.find_all("combo box", WORKFLOW) or
                                 [None])[0], "combo box named 'Workflow'")
    tour.find("list item", WORKFLOW, chooser)
    # Opened again, its cards' forms hold what the tour typed.
    tour.choose_in_combo("combo box", chooser.name, WORKFLOW)
    tour.poll(lambda: any(tour.text_of(t) == SAVED_TEXT for t in tour.find_all("text", "Type your text here ...")),
              "text field named 'Type your text here ...' holding '%s'" % SAVED_TEXT)
