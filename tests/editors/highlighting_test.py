#!/usr/bin/python3
"""The editors' own highlighters on a Ternox source and a Ternox program file.

The files of editors/ are put in a throwaway home folder by the commands (mkdir, cp) that
docs/editing.md shows. Then Kate's framework (kate-syntax-highlighter), Vim in batch mode and
GtkSourceView 5 each find them where they look for a player's own files, render the same two
samples, and every character of the tokens below must get the style its kind of token is
given: comments, labels, operations and numbers apart, a refused operation as an error. Each
editor must also find the language from the file's name (Vim from a .prg's content too), and
the GtkSourceView files must validate against the schema GtkSourceView ships.

Usage: highlighting_test.py SOURCE_DIR
Needs: kate-syntax-highlighter, vim, xmllint, and Python's GObject bindings for GtkSourceView 5.
"""

import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1])
SCHEMA = "/usr/share/gtksourceview-5/language-specs/language2.rng"
# The home folder the files are installed in; set before GLib reads it.
HOME = tempfile.mkdtemp(prefix="ternox-editors-")
os.environ["HOME"] = HOME
for variable in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "VIMINIT", "MYVIMRC"):
    os.environ.pop(variable, None)
USER_DATA = os.path.join(HOME, ".local", "share")


def install_as_the_guide_says():
    """Runs the commands of the `sh` block of docs/editing.md that names this test, from the
    repository's root."""
    with open(os.path.join(ROOT, "docs", "editing.md")) as page:
        text = page.read()
    block = re.search(r"<!-- run by: tests/editors/highlighting_test.py -->\n```sh\n(.*?)```",
                      text, re.S)
    if not block:
        sys.exit("docs/editing.md has no block of commands run by this test")
    subprocess.run(["bash", "-euo", "pipefail", "-c", block.group(1)], cwd=ROOT, check=True)


SOURCE = """\
; Hunter: looks, kills an enemy, steps into an empty cell, turns.
.name Hunter   ; ten bytes at most
.equ ENEMY 2
.reg SEEN 1
loop:   scn
        cmp #SEEN, ENEMY
        kll
        cmp #1, 0x0 ; nothing in front
        mov
again:  trn 1
        jmp loop
        .blank
        .raw "jmp 5 \\"back\\" ; not a comment"
        MOV
        crt loop, (again - 1)
        .NAME Hunter
        .rep 3 k
        .endr
"""

# Each line's tokens and their kind: every character of the token's first occurrence on its
# line (after the tokens before it) must have the kind's style.
SOURCE_TOKENS = [
    (1, "; Hunter: looks, kills an enemy, steps into an empty cell, turns.", "comment"),
    (2, ".name", "directive"), (2, "Hunter", "name"), (2, "; ten bytes at most", "comment"),
    (3, ".equ", "directive"), (3, "ENEMY", "constant"), (3, "2", "number"),
    (4, ".reg", "directive"), (4, "SEEN", "constant"), (4, "1", "number"),
    (5, "loop:", "label"), (5, "scn", "operation"),
    (6, "cmp", "operation"), (6, "#SEEN", "register"), (6, ",", "operator"),
    (6, "ENEMY", "plain"),
    (7, "kll", "operation"),
    (8, "cmp", "operation"), (8, "#1", "register"), (8, "0x0", "hex"),
    (8, "; nothing in front", "comment"),
    (10, "again:", "label"), (10, "trn", "operation"), (10, "1", "number"),
    (11, "jmp", "operation"), (11, "loop", "plain"),
    (12, ".blank", "directive"),
    (13, ".raw", "directive"), (13, '"jmp 5 ', "string"), (13, '\\"', "escape"),
    (13, "back", "string"), (13, '\\"', "escape"), (13, ' ; not a comment"', "string"),
    (14, "MOV", "error"),
    (15, "crt", "operation"), (15, "loop", "plain"), (15, "(", "operator"),
    (15, "-", "operator"), (15, "1", "number"), (15, ")", "operator"),
    (16, ".NAME", "error"),
    (17, ".rep", "directive"), (17, "3", "number"), (17, "k", "plain"),
    (18, ".endr", "directive"),
]

PROGRAM = """\
Hunter
scn
cmp #1,2
jmp 5 back, again
MOV 3

set $10,$10
jmp+5
add  #1,2
"""

PROGRAM_TOKENS = [
    (1, "Hunter", "name"),
    (2, "scn", "operation"),
    (3, "cmp", "operation"), (3, "#", "register"), (3, "1", "number"), (3, ",", "operator"),
    (3, "2", "number"),
    (4, "jmp", "operation"), (4, "5", "number"), (4, " back", "unread"), (4, ",", "operator"),
    (4, " again", "unread"),
    (5, "MOV", "error"), (5, "3", "number"),
    # A $ before operand A is dropped (register 10); before operand B it marks hexadecimal.
    (7, "set", "operation"), (7, "$10", "number"), (7, ",", "operator"), (7, "$10", "hex"),
    # The fourth character is dropped whatever it is.
    (8, "jmp", "operation"), (8, "5", "number"),
    # With two blanks the # is not at the operand's start: the operand reads as 0.
    (9, "add", "operation"), (9, " #1", "unread"), (9, "2", "number"),
]

# What each kind of token looks like in each editor: Kate's default styles, the standard Vim
# group that the Ternox group links to, GtkSourceView's style ids.
KATE_STYLES = {
    "comment": "Comment", "unread": "Comment", "directive": "Preprocessor",
    "name": "SpecialString", "constant": "Constant", "number": "DecVal", "hex": "BaseN",
    "label": "Function", "operation": "Keyword", "register": "Variable",
    "operator": "Operator", "string": "String", "escape": "SpecialChar", "error": "Error",
    "plain": "Normal",
}
VIM_GROUPS = {
    "comment": "Comment", "unread": "Comment", "directive": "PreProc", "name": "Title",
    "constant": "Constant", "number": "Number", "hex": "Number", "label": "Label",
    "operation": "Statement", "register": "Identifier", "operator": "Operator",
    "string": "String", "escape": "SpecialChar", "error": "Error", "plain": "",
}
GTK_STYLES = {
    "comment": "comment", "unread": "unread", "directive": "directive", "name": "name",
    "constant": "constant", "number": "number", "hex": "hexadecimal", "label": "label",
    "operation": "operation", "register": "register", "operator": "operator",
    "string": "string", "escape": "escape", "error": "error", "plain": "",
}
# In a program file the name is a title and the operator the comma, a delimiter.
VIM_PROGRAM_GROUPS = dict(VIM_GROUPS, name="Title", operator="Delimiter")

KATE_DEFAULT_STYLES = [
    "Normal", "Keyword", "Function", "Variable", "ControlFlow", "Operator", "BuiltIn",
    "Extension", "Preprocessor", "Attribute", "Char", "SpecialChar", "String",
    "VerbatimString", "SpecialString", "Import", "DataType", "DecVal", "BaseN", "Float",
    "Constant", "Comment", "Documentation", "Annotation", "CommentVar", "RegionMarker",
    "Information", "Warning", "Alert", "Others", "Error",
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def check_tokens(editor, file, text, tokens, styles, expected_styles):
    """`styles[line][column]` is the style of each character (lines and columns from 0)."""
    lines = text.splitlines()
    found_from = {}
    for line, token, kind in tokens:
        start = lines[line - 1].index(token, found_from.get(line, 0))
        found_from[line] = start + len(token)
        want = expected_styles[kind]
        row = styles[line - 1] if line - 1 < len(styles) else []
        got = [row[c] if c < len(row) else "" for c in range(start, start + len(token))]
        check(all(style == want for style in got),
              f"{editor}: {file}:{line}:{start + 1}: {token!r} should be {kind} ({want!r}), "
              f"is {got}")


SAMPLES = sorted(os.path.join(ROOT, "programs", name)
                 for name in os.listdir(os.path.join(ROOT, "programs"))
                 if name.endswith((".tsm", ".prg")))


def check_no_error(editor, path, styles, error_style):
    """The samples are sound sources and program files: nothing of them is an error."""
    for line, row in enumerate(styles, 1):
        if error_style in row:
            check(False, f"{editor}: {os.path.relpath(path, ROOT)}:{line}:"
                         f"{row.index(error_style) + 1}: styled as an error")
            return


def kate(work):
    """Renders both samples as HTML with a theme that gives each default style its own
    colour, and reads each character's default style back from its colour."""
    themes = os.path.join(USER_DATA, "org.kde.syntax-highlighting", "themes")
    os.makedirs(themes, exist_ok=True)
    colour_of = {style: "#%06x" % (i + 1) for i, style in enumerate(KATE_DEFAULT_STYLES)}
    style_of = {colour: style for style, colour in colour_of.items()}
    with open(os.path.join(themes, "probe.theme"), "w") as theme:
        json.dump({"metadata": {"name": "Probe", "revision": 1},
                   "text-styles": {s: {"text-color": c} for s, c in colour_of.items()}}, theme)
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    def render(path):
        """The name of the definition Kate chose, and each character's default style."""
        page = subprocess.run(["kate-syntax-highlighter", "-t", "Probe", path], env=environment,
                              capture_output=True, text=True, check=True).stdout
        chosen = re.search(r"Definition \((.*?)\)", page)
        body = page.split("<pre>", 1)[1].split("</pre>", 1)[0].lstrip("\n")
        styles = []
        for line in body.split("\n"):
            row = []
            for colour, span, plain in re.findall(
                    r'<span style="color:(#[0-9a-f]{6});">(.*?)</span>|([^<]+)', line):
                piece = html.unescape(span if colour else plain)
                row += [style_of.get(colour, "Normal") if colour else "Normal"] * len(piece)
            styles.append(row)
        return chosen.group(1) if chosen else None, styles

    for file, text, tokens, definition in (
            ("sample.tsm", SOURCE, SOURCE_TOKENS, "Ternox source"),
            ("sample.prg", PROGRAM, PROGRAM_TOKENS, "Ternox program")):
        path = os.path.join(work, file)
        with open(path, "w") as out:
            out.write(text)
        chosen, styles = render(path)
        check(chosen == definition, f"kate: {file} is highlighted as {chosen}, not {definition}")
        check_tokens("kate", file, text, tokens, styles, KATE_STYLES)
    for path in SAMPLES:
        chosen, styles = render(path)
        check(chosen and chosen.startswith("Ternox"), f"kate: {path} is highlighted as {chosen}")
        check_no_error("kate", path, styles, "Error")


VIM_PROBE = r"""
let s:found = []
for s:line in range(1, line('$'))
  let s:row = []
  for s:col in range(1, len(getline(s:line)))
    let s:name = synIDattr(synID(s:line, s:col, 1), 'name')
    let s:link = s:name ==# '' ? '' : matchstr(execute('hi ' . s:name), 'links to \zs\S\+')
    call add(s:row, s:name ==# '' ? '-' : s:name . '>' . s:link)
  endfor
  call add(s:found, join(s:row, ' '))
endfor
call writefile(['filetype=' . &filetype] + s:found, g:probe_out)
qall!
"""


def vim(work, path, commands=()):
    """Opens `path` in Vim in batch mode, with no vimrc but ~/.vim on its runtime path as
    always; gives the file type and each character's group as "ternoxGroup>LinkedGroup" (or
    "-")."""
    probe = os.path.join(work, "probe.vim")
    out = os.path.join(work, "probe.txt")
    with open(probe, "w") as script:
        script.write(VIM_PROBE)
    arguments = ["vim", "-Nu", "NONE", "-i", "NONE", "-es"]
    for command in commands:
        arguments += ["--cmd", command]
    arguments += ["--cmd", "filetype on", "--cmd", "syntax on",
                  "-c", f"let g:probe_out = '{out}'", "-c", f"source {probe}", path]
    subprocess.run(arguments, check=True, stdin=subprocess.DEVNULL, timeout=60)
    with open(out) as result:
        lines = result.read().split("\n")
    return lines[0].removeprefix("filetype="), [line.split(" ") if line else []
                                               for line in lines[1:]]


def vim_checks(work):
    for file, text, tokens, filetype, groups in (
            ("sample.tsm", SOURCE, SOURCE_TOKENS, "ternox", VIM_GROUPS),
            ("sample.prg", PROGRAM, PROGRAM_TOKENS, "ternoxprg", VIM_PROGRAM_GROUPS)):
        path = os.path.join(work, file)
        with open(path, "w") as out:
            out.write(text)
        found, cells = vim(work, path)
        check(found == filetype, f"vim: {file} has file type {found!r}, not {filetype!r}")
        styles = []
        for row in cells:
            styles.append(["" if cell == "-" else cell.split(">")[1] for cell in row])
            check(all(cell == "-" or cell.startswith(filetype) for cell in row),
                  f"vim: {file}: a group not of {filetype}: {row}")
        check_tokens("vim", file, text, tokens, styles, groups)
    for path in SAMPLES:
        found, cells = vim(work, path)
        check(found in ("ternox", "ternoxprg"), f"vim: {path} has file type {found!r}")
        check_no_error("vim", path, [[cell.split(">")[-1] for cell in row] for row in cells],
                       "Error")
    # Vim takes *.prg for Clipper unless the content is a Ternox program; a player's
    # g:filetype_prg decides for every *.prg.
    clipper = os.path.join(work, "clipper.prg")
    with open(clipper, "w") as out:
        out.write("FUNCTION Main()\n   ? \"Hello\"\n   set color to w/n\nRETURN NIL\n")
    found, _ = vim(work, clipper)
    check(found == "clipper", f"vim: a Clipper program is read as {found!r}")
    found, _ = vim(work, clipper, ["let g:filetype_prg = 'ternoxprg'"])
    check(found == "ternoxprg", f"vim: g:filetype_prg gives {found!r}")
    found, _ = vim(work, os.path.join(work, "sample.prg"), ["let g:filetype_prg = 'clipper'"])
    check(found == "clipper", f"vim: g:filetype_prg = 'clipper' gives {found!r}")


def gtk_styles(GtkSource, work, language, text):
    """Highlights `text` in a GtkSourceView buffer with a style scheme that gives each style
    of `language` its own colour, and reads each character's style back from its tags."""
    colour_of = {style: "#%06x" % (i + 1) for i, style in enumerate(language.get_style_ids())}
    style_of = {colour: style.split(":", 1)[1] for style, colour in colour_of.items()}
    schemes_dir = tempfile.mkdtemp(dir=work)
    with open(os.path.join(schemes_dir, "probe.xml"), "w") as scheme:
        scheme.write('<style-scheme id="probe" name="Probe" version="1.0">\n')
        for style, colour in colour_of.items():
            scheme.write(f'  <style name="{style}" foreground="{colour}"/>\n')
        scheme.write("</style-scheme>\n")
    schemes = GtkSource.StyleSchemeManager()
    schemes.set_search_path([schemes_dir])
    buffer = GtkSource.Buffer(language=language)
    buffer.set_style_scheme(schemes.get_scheme("probe"))
    buffer.set_text(text)
    buffer.ensure_highlight(buffer.get_start_iter(), buffer.get_end_iter())
    styles = []
    for line in range(buffer.get_line_count()):
        _, position = buffer.get_iter_at_line(line)
        row = []
        while not position.ends_line():
            style = ""
            for tag in position.get_tags():
                if tag.props.foreground_set:
                    rgba = tag.props.foreground_rgba
                    colour = "#%02x%02x%02x" % tuple(
                        round(c * 255) for c in (rgba.red, rgba.green, rgba.blue))
                    style = style_of.get(colour, colour)
            row.append(style)
            position.forward_char()
        styles.append(row)
    return styles


def gtksourceview(work):
    for name in ("ternox.lang", "ternox-program.lang"):
        result = subprocess.run(["xmllint", "--noout", "--relaxng", SCHEMA,
                                 os.path.join(USER_DATA, "gtksourceview-5", "language-specs",
                                              name)],
                                capture_output=True, text=True)
        check(result.returncode == 0, f"gtksourceview: {name}: {result.stderr.strip()}")
    import gi
    gi.require_version("GtkSource", "5")
    from gi.repository import GtkSource
    GtkSource.init()
    languages = GtkSource.LanguageManager() # its default path starts in ~/.local/share
    for file, text, tokens, language_id in (
            ("sample.tsm", SOURCE, SOURCE_TOKENS, "ternox"),
            ("sample.prg", PROGRAM, PROGRAM_TOKENS, "ternox-program")):
        language = languages.guess_language(file, None)
        found = language.get_id() if language else None
        check(found == language_id, f"gtksourceview: {file} is read as {found!r}")
        if found == language_id:
            styles = gtk_styles(GtkSource, work, language, text)
            check_tokens("gtksourceview", file, text, tokens, styles, GTK_STYLES)
    for path in SAMPLES:
        language = languages.guess_language(path, None)
        check(language and language.get_id().startswith("ternox"),
              f"gtksourceview: {path} is read as {language and language.get_id()}")
        if language:
            with open(path, encoding="utf-8") as sample:
                styles = gtk_styles(GtkSource, work, language, sample.read())
            check_no_error("gtksourceview", path, styles, "error")
    # A program file whose name line is empty: line 2 is still its first instruction.
    program = languages.get_language("ternox-program")
    if program:
        text = "\nscn\n"
        check_tokens("gtksourceview", "empty-name.prg", text, [(2, "scn", "operation")],
                     gtk_styles(GtkSource, work, program, text), GTK_STYLES)


try:
    install_as_the_guide_says()
    with tempfile.TemporaryDirectory() as work:
        kate(work)
        vim_checks(work)
        gtksourceview(work)
finally:
    shutil.rmtree(HOME, ignore_errors=True)

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
print("highlighting: Kate, Vim and GtkSourceView:",
      "FAILED" if failures else "passed", file=sys.stderr)
sys.exit(1 if failures else 0)
