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
UNSAVED_TEXT = "an edit the tour has not saved"
PDF_NAME = "tour-manual.pdf"
PART_CODE = "QX-7731"
# Words no question of the tour uses: the keyword search finds the part
# code's page and nothing else.
FILLER = ("velo karn dusa mirt olan pesk rudo tavi wenk yola zirb hume "
          "gasp lont brev cuda fimo nasp orel quib").split()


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


def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def write_pdf(path, pages):
    """A plain PDF (Helvetica, US Letter), one page per list of lines, with
    the cross-reference offsets computed: no PDF tool needed."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + 2 * i)
                                                                      for i in range(len(pages))), len(pages)),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, lines in enumerate(pages):
        stream = "BT /F1 11 Tf 14 TL 60 740 Td " + " ".join(pdf_string(line) + " Tj T*" for line in lines) + " ET"
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                       " /Contents %d 0 R >>" % (5 + 2 * i))
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
    out = "%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (i + 1, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += "".join("%010d 00000 n \n" % o for o in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "w", encoding="latin-1") as f:
        f.write(out)


def manual_pages():
    """Three pages: a short first and last one around a long second page
    whose middle, far from both page breaks, names the part code. A chunk of
    the default recipe (250 words) there lies on page 2 alone."""
    def words(n, start):
        return [FILLER[(start + i) % len(FILLER)] for i in range(n)]

    def lines(ws):
        return [" ".join(ws[i:i + 12]) for i in range(0, len(ws), 12)]
    middle = words(290, 3) + ("The pump %s holds forty bar." % PART_CODE).split() + words(290, 7)
    return [lines(words(20, 0)), lines(middle), lines(words(20, 5))]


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
    manual = os.path.join(HOME, PDF_NAME)
    write_pdf(manual, manual_pages())
    tour.press("push button", "Import Document")
    choose_file(tour, manual, "Open")
    tour.press("push button", "Process & Import")
    tour.poll(lambda: any(PDF_NAME in t for t in (list_texts(tour, "Documents") or [])),
              "row '%s' in the list named 'Documents'" % PDF_NAME)
    # So is the row's painted delete button.
    tour.find("push button", "Delete Document")


def run_all(tour):
    tour.step("skip onboarding", lambda: skip_onboarding(tour))
    tour.step("choose models", lambda: choose_models(tour))
    tour.step("chat", lambda: chat(tour))
    tour.step("create bookshelf", lambda: bookshelf(tour))
    tour.step("cite pages", lambda: cite_pages(tour))
    tour.step("build workflow", lambda: workflow(tour))
    tour.step("recorded runs", lambda: recorded_runs(tour))
    tour.step("dashboard export", lambda: dashboard(tour))
    tour.step("quit and restart", lambda: quit_and_restart(tour))
    tour.step("inference server", lambda: inference_server(tour))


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


def ask(tour, text):
    """Sends a message in the shown conversation; returns once the answer
    stands under it."""
    field = tour.find("text", "Message")
    tour.set_text(field, text)
    tour.poll(lambda: tour.find_all("push button", "Send") and
              tour.find_all("push button", "Send")[0].getState().contains(pyatspi.STATE_ENABLED),
              "enabled push button named 'Send'")
    tour.press("push button", "Send")

    def answered():
        texts = list_texts(tour, "Messages") or []
        if len(texts) >= 2 and text in texts[-2] and texts[-1].strip() and text not in texts[-1]:
            return texts
        return None
    tour.poll(answered, "answer to '%s' in the list named 'Messages'" % text)


def message_rows(tour):
    lists = tour.find_all("list", "Messages")
    return [n for n in tour.walk(lists[0]) if n.getRoleName() == "list item"] if lists else []


def cite_pages(tour):
    tour.nav("Conversations")
    tour.press("push button", "New Chat")
    tour.choose_in_combo("combo box", "Bookshelf used as context", SHELF)
    ask(tour, "Which pump is %s?" % PART_CODE)
    # Where the answer came from is told with the answer, down to the page.
    cited = "%s, p. 2" % PDF_NAME

    def sources():
        rows = message_rows(tour)
        told = rows[-1].description if rows else ""
        return told if told and told.startswith("Sources:") else None
    told = tour.poll(sources, "description 'Sources: ...' of the answer in the list named 'Messages'")
    if cited not in told.split(": ", 1)[1].split("; "):
        raise TourError("step '%s': the answer's sources name no '%s': %s" % (tour.step_name, cited, told))


def click(tour, node):
    x, y, w, h = tour.extents(node)
    tour.xdotool("mousemove", x + w // 2, y + h // 2, "click", "1")


def recorded_runs(tour):
    # The workflow of the step before is open and has run once.
    canvas = tour.find("filler", "Workflow canvas")
    # The cards' forms are no children of the canvas for assistive technology.
    field = tour.find("text", "Type your text here ...")
    # An edit not saved yet: a look at a past run leaves it alone.
    tour.set_text(field, UNSAVED_TEXT)
    runs = tour.poll(lambda: (tour.find_all("check box", "Runs")
                              or [None])[0], "check box named 'Runs'")
    tour.act(runs)

    def finished_row():
        rows = [n for n in tour.find_all("list item", None, tour.find("list", "Recorded runs"))
                if " · By hand · ✓ · " in (n.name or "")]
        return rows[0] if rows else None
    row = tour.poll(finished_row, "row 'HH:MM:SS · By hand · ✓ · ...' in the list named 'Recorded runs'")
    click(tour, row)
    snapshot = tour.find("filler", "Recorded run")
    tour.poll(lambda: not tour.showing(canvas), "the editing canvas giving way to the recorded run")
    # The run's own version of the workflow: the text as it was saved and run.
    recorded = tour.poll(lambda: next((t for t in tour.find_all("text", "Type your text here ...")
                                       if tour.text_of(t) == SAVED_TEXT), None),
                         "card text '%s' on the recorded run" % SAVED_TEXT)
    tour.find("label", "Choose a card to see what it received and passed on.")
    click(tour, recorded)
    tour.poll(lambda: next((l for l in tour.find_all("label") if (l.name or "").startswith("Raw Text Input · ✓")),
                           None), "label 'Raw Text Input · ✓ · ...'")
    tour.poll(lambda: next((t for t in tour.find_all("text", "Value") if SAVED_TEXT in tour.text_of(t)), None),
              "text named 'Value' holding '%s'" % SAVED_TEXT)
    tour.press("push button", "Back to editing")
    tour.poll(lambda: tour.showing(canvas) and not tour.showing(snapshot), "the editing canvas back")
    tour.poll(lambda: canvas.description == "2 nodes, 1 connection",
              "description '2 nodes, 1 connection' of the filler named 'Workflow canvas'")
    tour.poll(lambda: tour.text_of(field) == UNSAVED_TEXT, "unsaved text '%s' kept on the canvas" % UNSAVED_TEXT)
    tour.set_text(field, SAVED_TEXT)
    tour.act(runs)
    tour.poll(lambda: not tour.find_all("list", "Recorded runs"), "closing of the list named 'Recorded runs'")


def inference_server(tour):
    state = os.environ.get("VANTRELL_SERVER_STATE")
    if not state:
        print("tour: no VANTRELL_SERVER_STATE (the test servers' state): no inference server to switch to",
              flush=True)
        return
    port_file = os.path.join(state, "llama", "chat-port")
    if not os.path.exists(port_file):
        raise TourError("step '%s': no llama-server runs (%s is missing)" % (tour.step_name, port_file))
    with open(port_file) as f:
        url = "http://127.0.0.1:%s/v1" % f.read().strip()
    tour.nav("System Settings")
    # A drop-down is named after what it shows: the language model's
    # controls are found in its row, above the embedding model's.
    language = tour.find("filler", "Language Model Engine")
    tour.choose_in_combo("combo box", "This computer", "Inference server", language)
    field = tour.find("text", "Server URL")
    tour.set_text(field, url)
    # The address is taken as the field is left or Return is pressed.
    tour.focus_main_window()
    field.queryComponent().grabFocus()
    tour.poll(lambda: tour.focused_in("text", "Server URL"), "focused text field named 'Server URL'")
    tour.key("Return")
    tour.notice(lambda text: text.startswith("✓ The server answers"), "label '✓ The server answers ...'")
    model_row = tour.find("filler", "Model")
    model = tour.find("combo box", None, model_row)
    tour.choose_in_combo("combo box", model.name, "tiny-llama", model_row)

    tour.nav("Conversations")
    tour.press("push button", "New Chat")
    tour.choose_in_combo("combo box", "Bookshelf used as context", "No Context (Standard Chat)")
    engine = tour.find("label", "Engine")
    tour.poll(lambda: "Inference server %s" % url in engine.description and "✓ answers" in engine.description,
              "label named 'Engine' saying 'Inference server %s ... ✓ answers'" % url)
    ask(tour, "Hello through the inference server")

    tour.nav("System Settings")
    tour.choose_in_combo("combo box", "Inference server", "This computer", tour.find("filler", "Language Model Engine"))
    tour.notice(lambda text: text == "The model file below runs inside Vantrell.",
                "label 'The model file below runs inside Vantrell.'")
    tour.nav("Conversations")
    tour.poll(lambda: engine.description.startswith("Engine: This computer"),
              "label named 'Engine' saying 'Engine: This computer'")
    ask(tour, "Hello again from this computer")
