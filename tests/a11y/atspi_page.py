#!/usr/bin/python3
# Reads the page view's text through AT-SPI, as a screen reader does.
import os, subprocess, sys, time

if not os.environ.get("DISPLAY"):
    print("skipped: no display (run the tests under xvfb-run)")
    sys.exit(77)
try:
    import pyatspi
except ImportError:
    print("skipped: python3-pyatspi is not installed")
    sys.exit(77)

host = subprocess.Popen([sys.argv[1]])
try:
    doc = None
    for _ in range(100):
        time.sleep(0.1)
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "tavirel-atspi-host":
                found = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_DOCUMENT_FRAME)
                if found is not None:
                    doc = found
        if doc is not None:
            break
    if doc is None:
        print("the page view was not found over AT-SPI")
        sys.exit(1)
    print("name:", doc.name)
    text = doc.queryText()
    body = text.getText(0, -1)
    print("text:", repr(body))
    expected = ["Left one starts", "the page text.", "Left three ends.", "Right one begins.",
                "Right two goes on", "and ends here.", "Page 7"]
    ok = body.split("\n") == expected and doc.name == "Halaman 1 dari 2"
    # The caret and the units a screen reader moves by.
    text.setCaretOffset(20)
    ok = ok and text.caretOffset == 20
    word = text.getTextAtOffset(20, pyatspi.TEXT_BOUNDARY_WORD_START)
    print("word at 20:", word)
    ok = ok and word[0].strip() == "page"
    sys.exit(0 if ok else 1)
finally:
    host.kill()
