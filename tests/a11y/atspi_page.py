#!/usr/bin/python3
# Reads the page view's text through AT-SPI, as a screen reader does: a
# two-column page and a one-column book, in reading order, with the page's
# name; then the caret moved by real keys stays in view across a page turn.
import os, re, subprocess, sys, time

if not os.environ.get("DISPLAY"):
    print("skipped: no display (run the tests under xvfb-run)")
    sys.exit(77)
try:
    import pyatspi
except ImportError:
    print("skipped: python3-pyatspi is not installed")
    sys.exit(77)

HOST = sys.argv[1]
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def wait_for(cond, seconds=5.0):
    end = time.time() + seconds
    while time.time() < end:
        value = cond()
        if value:
            return value
        time.sleep(0.05)
    return cond()


def find_document():
    for _ in range(100):
        time.sleep(0.1)
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "tavirel-atspi-host":
                found = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_DOCUMENT_FRAME)
                if found is not None:
                    return found
    return None


def sentences(text):
    return [s.strip() for s in re.split(r"(?<=[.!?])\s+|\n", text) if s.strip()]


def in_order(expected, got):
    # Share of the expected sentences read in order (longest common subsequence).
    n, m = len(expected), len(got)
    best = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n):
        for j in range(m):
            best[i + 1][j + 1] = best[i][j] + 1 if expected[i] == got[j] else max(best[i][j + 1], best[i + 1][j])
    return best[n][m] / max(1, n)


def read_page(mode, expected_lines, name):
    host = subprocess.Popen([HOST, mode])
    try:
        doc = find_document()
        if doc is None:
            check(False, mode + ": the page view is found over AT-SPI")
            return None, None
        text = doc.queryText()
        body = text.getText(0, -1)
        print(mode, "name:", doc.name)
        print(mode, "text:", repr(body))
        share = in_order(sentences("\n".join(expected_lines)), sentences(body))
        check(share >= 0.98, "%s: %.0f %% of the sentences in reading order" % (mode, share * 100))
        check(body.split("\n") == expected_lines, mode + ": the lines are read body first, margins last")
        check(doc.name == name, mode + ": the page is named " + name)
        return host, doc
    except Exception:
        host.kill()
        raise


# Two columns: the screen reader's own caret and word units.
host, doc = read_page("two", ["Left one starts", "the page text.", "Left three ends.", "Right one begins.",
                              "Right two goes on", "and ends here.", "Page 7"], "Halaman 1 dari 2")
if doc is not None:
    try:
        text = doc.queryText()
        text.setCaretOffset(20)
        check(text.caretOffset == 20, "two: the caret is set over AT-SPI")
        word = text.getTextAtOffset(20, pyatspi.TEXT_BOUNDARY_WORD_START)
        print("word at 20:", word)
        check(word[0].strip() == "page", "two: the word at the caret")
    finally:
        host.kill()

# One column, two pages taller than the window.
page1 = ["Kalimat %d di halaman 1." % n for n in range(1, 29)] + ["Buku Contoh", "Halaman 1"]
host, doc = read_page("one", page1, "Halaman 1 dari 2")
if doc is not None:
    try:
        def key(sym):
            pyatspi.Registry.generateKeyboardEvent(sym, None, pyatspi.KEY_SYM)

        def in_view():
            text = doc.queryText()
            x, y, w, h = text.getCharacterExtents(text.caretOffset, pyatspi.DESKTOP_COORDS)
            box = doc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return h > 0 and box.y <= y and y + h <= box.y + box.height and box.x <= x <= box.x + box.width

        XK_F7, XK_DOWN = 0xFFC4, 0xFF54
        key(XK_F7)
        time.sleep(0.3)
        # Line by line to the foot of the page and over onto the next one.
        seen, lines_out_of_view, turned = 0, [], False
        for step in range(40):
            before = doc.queryText().caretOffset, doc.name
            key(XK_DOWN)
            moved = wait_for(lambda: (doc.queryText().caretOffset, doc.name) != before, 3.0)
            if not moved:
                break
            seen += 1
            if not wait_for(in_view, 2.0):
                lines_out_of_view.append(step)
            if doc.name == "Halaman 2 dari 2":
                turned = True
                break
        print("caret moves:", seen)
        check(seen > 20, "one: Down moves the caret line by line")
        check(turned, "one: the caret goes over onto the next page")
        check(not lines_out_of_view, "one: the caret stays in view (out of view after steps %s)" % lines_out_of_view)
        if turned:
            text = doc.queryText()
            check(text.caretOffset == 0 and text.getText(0, -1).startswith("Kalimat 1 di halaman 2."),
                  "one: the caret starts the new page's text")
            key(XK_DOWN)
            wait_for(lambda: doc.queryText().caretOffset > 0, 3.0)
            check(wait_for(in_view, 2.0), "one: the caret stays in view on the new page")
    finally:
        host.kill()

sys.exit(1 if failures else 0)
