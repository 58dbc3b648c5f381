# shellcheck shell=bash
# Every relative link of every Markdown file that git tracks leads somewhere:
# to a tracked file or folder and, in a Markdown file, to one of its
# headings (.ci/markdown_links.py tells how it reads them).
echo "== every relative link of the tracked Markdown files: its file and heading"
mapfile -t markdown < <(git ls-files '*.md')
[ ${#markdown[@]} -gt 0 ] || { echo "git tracks no Markdown file"; exit 1; }
/usr/bin/python3 .ci/markdown_links.py "${markdown[@]}"
