#!/usr/bin/env python3
"""The messages nemadesk shows a user in a message box, read from the source, and the
check that the user guide's troubleshooting tables explain every one of them.

    guide_messages.py SOURCE_ROOT           check docs/guide against the source
    guide_messages.py SOURCE_ROOT --list    print each message and where it is shown

A message box is a Dialogs tell() or ask() whose text is a string literal, a
concatenation of literals or a named constant (kName = "..."), and the launcher's
start-up warnings (functions named ...Warning). Texts put together at run time from
files' errors are not listed: they name the file and the reason themselves. A message
built from pieces ("Error connecting to " + address) is found in the guide by its
literal piece. Exit status 1 names every message the guide leaves out.
"""
import pathlib
import re
import sys

SCREEN_FOLDERS = ["launcher", "acquisition", "workbench", "batch", "device", "training", "app"]
GUIDE_PAGES = ["troubleshooting.md", "instrument.md"]
LITERAL = r'"(?:[^"\\]|\\.)*"'


def unquote(literals):
    return "".join(bytes(x[1:-1], "utf-8").decode("unicode_escape") for x in literals)


def messages(root):
    files = [p for d in SCREEN_FOLDERS for p in sorted((root / d).rglob("*"))
             if p.suffix in (".cpp", ".h")]
    text = {p: p.read_text(encoding="utf-8") for p in files}
    constants = {}
    for t in text.values():
        for m in re.finditer(r"\b(k[A-Z]\w*)(?:\[\])?\s*=\s*((?:" + LITERAL + r"\s*)+);", t):
            constants[m.group(1)] = re.findall(LITERAL, m.group(2))
    call = re.compile(r"\b(?:tell|ask)\(\s*((?:" + LITERAL + r"\s*)+|[A-Za-z_][\w:]*)")
    warning = re.compile(r"std::string \w+Warning\([^)]*\)\s*\{(.*?)\n\}", re.S)
    found = {}
    for path, t in text.items():
        where = str(path.relative_to(root))
        for m in call.finditer(t):
            argument = m.group(1)
            if argument.startswith('"'):
                found.setdefault(unquote(re.findall(LITERAL, argument)), where)
            elif argument.split("::")[-1] in constants:
                found.setdefault(unquote(constants[argument.split("::")[-1]]), where)
        for m in warning.finditer(t):
            for literal in re.findall(LITERAL, m.group(1)):
                piece = unquote([literal])
                if len(piece.strip()) > 12 and not piece.startswith("Current"):
                    found.setdefault(piece, where)
    return found


def normal(text):
    """Compares texts as a reader sees them: Markdown's emphasis and escapes, line breaks
    and runs of blanks do not count."""
    text = re.sub(r"[*`\\]", "", text)
    return re.sub(r"\s+", " ", text).strip().lower()


def main():
    root = pathlib.Path(sys.argv[1])
    found = messages(root)
    # The reading itself is checked first: a source that moved must not pass as "nothing
    # to explain".
    for known in ("Sure to Quit?", "Stop the acquisition?",
                  "WARNING: Folder name Contains Special Characters!"):
        if known not in found:
            print(f"guide_messages: the source scan no longer finds {known!r}")
            return 1
    if sys.argv[2:] == ["--list"]:
        for text in sorted(found):
            print(f"{text!r}\t{found[text]}")
        return 0
    guide = " ".join(normal((root / "docs" / "guide" / p).read_text(encoding="utf-8"))
                     for p in GUIDE_PAGES)
    missing = [t for t in sorted(found) if normal(t) and normal(t) not in guide]
    for text in missing:
        print(f"guide_messages: {found[text]} shows {text!r}, which the guide's "
              f"troubleshooting tables ({', '.join(GUIDE_PAGES)}) do not explain")
    print(f"guide_messages: {len(found) - len(missing)} of {len(found)} messages explained")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
