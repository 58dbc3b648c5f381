"""Checks that every relative link of the Markdown files named resolves.

Usage: markdown_links.py FILE.md...   (from the checkout's top folder)

A link is [text](target), ![alt](target) or a reference definition
[label]: target, outside code blocks and code spans. A target with a scheme
(https:, mailto:) is left alone. Any other names a file or folder that git
tracks, relative to the Markdown file's folder (or to the top folder when it
starts with /), within the checkout; its #fragment, when it has one and the
target is a Markdown file (or the file itself, for #fragment alone), must be
a heading of that file as GitHub makes its anchors (lower case, punctuation
dropped, blanks as hyphens, -1, -2 after repeats), or an HTML id or name in
it. Prints each link that does not resolve, with its file and line, and
exits with 1 if any does not.
"""

import re
import subprocess
import sys
import unicodedata
from pathlib import Path, PurePosixPath
from urllib.parse import unquote

SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
INLINE_LINK = re.compile(r"(!?)\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+[\"'(][^)]*)?\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$", re.MULTILINE)
HTML_ANCHOR = re.compile(r"<[a-zA-Z][^>]*\s(?:id|name)=[\"']([^\"']+)[\"']")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.DOTALL)


def without_code_blocks(text):
    """The text with its code blocks blanked, lines kept in place."""
    lines = text.split("\n")
    kept = []
    fence = None
    previous_blank = True
    in_indented_code = False
    for line in lines:
        if fence is not None:
            kept.append("")
            if re.match(r"^ {0,3}" + re.escape(fence[0]) + "{" + str(len(fence)) + ",}\\s*$", line):
                fence = None
            continue
        opened = FENCE.match(line)
        if opened:
            fence = opened.group(1)
            kept.append("")
            continue
        blank = line.strip() == ""
        indented = line.startswith("    ") or line.startswith("\t")
        if indented and (previous_blank or in_indented_code) and not blank:
            in_indented_code = True
            kept.append("")
            continue
        if not blank:
            in_indented_code = False
        previous_blank = blank
        kept.append(line)
    return "\n".join(kept)


def prose_of(text):
    """The text with code blocks and code spans blanked, lines kept in place."""
    return CODE_SPAN.sub(lambda found: re.sub(r"[^\n]", " ", found.group(0)),
                         without_code_blocks(text))


def slug(heading):
    """The anchor GitHub makes of a heading's text."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link: its text
    text = text.replace("`", "")
    text = re.sub(r"<[^>]+>", "", text)
    text = text.strip().lower()
    kept = []
    for character in text:
        category = unicodedata.category(character)
        if character in "-_ " or category[0] in "LN" or category == "Mn":
            kept.append(character)
    return "".join(kept).replace(" ", "-")


def anchors_of(path, cache):
    """The anchors that the Markdown file path offers."""
    if path not in cache:
        text = Path(path).read_text(encoding="utf-8")
        found = set()
        seen = {}
        for line in without_code_blocks(text).split("\n"):
            heading = HEADING.match(line)
            if heading:
                base = slug(heading.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else f"{base}-{count}")
        found.update(HTML_ANCHOR.findall(text))
        cache[path] = found
    return cache[path]


def tracked_paths():
    """Every file git tracks, and every folder that holds one."""
    listed = subprocess.run(["git", "ls-files", "-z"], check=True, capture_output=True).stdout
    files = {name for name in listed.decode("utf-8").split("\0") if name}
    folders = {""}
    for name in files:
        parent = PurePosixPath(name).parent
        while str(parent) != ".":
            folders.add(str(parent))
            parent = parent.parent
    return files, folders


def normalised(path):
    """path with . and .. taken out, or None when it leaves the checkout."""
    parts = []
    for part in PurePosixPath(path).parts:
        if part in ("", "."):
            continue
        if part == "..":
            if not parts:
                return None
            parts.pop()
        else:
            parts.append(part)
    return "/".join(parts)


def links_of(text):
    """(line, target) for each link of the text."""
    prose = prose_of(text)
    for found in INLINE_LINK.finditer(prose):
        yield prose.count("\n", 0, found.start(3)) + 1, found.group(3)
    for found in REFERENCE.finditer(prose):
        yield prose.count("\n", 0, found.start(1)) + 1, found.group(1)


def check(markdown, files, folders, cache):
    """The faults of the links of the file markdown: (line, target, why)."""
    faults = []
    count = 0
    text = Path(markdown).read_text(encoding="utf-8")
    here = PurePosixPath(markdown).parent
    for line, target in links_of(text):
        if SCHEME.match(target):
            continue
        count += 1
        path, _, fragment = target.partition("#")
        path = unquote(path)
        if path == "":
            resolved = markdown
        elif path.startswith("/"):
            resolved = normalised(path)
        else:
            resolved = normalised(str(here / path))
        if resolved is None:
            faults.append((line, target, "leads out of the checkout"))
            continue
        if resolved not in files and resolved.rstrip("/") not in folders:
            faults.append((line, target, f"{resolved or '.'} is not a tracked file or folder"))
            continue
        if fragment and resolved.endswith(".md"):
            if unquote(fragment) not in anchors_of(resolved, cache):
                faults.append((line, target, f"{resolved} has no heading #{fragment}"))
    return count, faults


def main(names):
    if not names:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    files, folders = tracked_paths()
    cache = {}
    total = 0
    failed = 0
    for markdown in names:
        count, faults = check(markdown, files, folders, cache)
        total += count
        for line, target, why in faults:
            print(f"{markdown}:{line}: ({target}): {why}")
        failed += len(faults)
    print(f"{total} relative links in {len(names)} Markdown files: {total - failed} resolve, "
          f"{failed} do not")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
