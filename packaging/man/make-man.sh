#!/bin/sh
# Writes a manual page in roff from a program's --help text, so that the
# page and the help can never say different things:
#   make-man.sh PROGRAM NAME SUMMARY VERSION EXTRA > NAME.1
# The help's usage lines become the synopsis, the paragraphs before the
# first "options:" line the description, indented lines starting with a
# dash (or a variable's name) the options (their deeper-indented lines
# continue them), other lines indented by two a table kept as it is, and lines
# ending with a colon sub-headings. EXTRA is a roff file appended as it is
# (exit status, files, see also).
set -eu
program=$1 name=$2 summary=$3 version=$4 extra=$5
help=$("$program" --help 2>&1)
upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
printf '.TH %s 1 "" "%s %s" "User Commands"\n' "$upper" "$name" "$version"
printf '.SH NAME\n%s \\- %s\n' "$(printf '%s' "$name" | sed 's/-/\\-/g')" "$summary"
printf '%s\n' "$help" | awk '
function esc(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    return s
}
# A text line: roff must not take a leading dot or quote for a request.
function text(s) {
    sub(/^ +/, "", s)
    s = esc(s)
    if (s ~ /^[.\047]/)
        s = "\\&" s
    return s
}
BEGIN { section = ""; nofill = 0 }
/^usage: / || (section == "SYNOPSIS" && /^ +[a-z]/ && !/^  -/) {
    if (section != "SYNOPSIS") {
        print ".SH SYNOPSIS"
        section = "SYNOPSIS"
    } else {
        print ".br"
    }
    sub(/^usage: /, "")
    print text($0)
    next
}
section == "SYNOPSIS" {
    print ".SH DESCRIPTION"
    section = "DESCRIPTION"
}
# Leaving a table ends its unfilled lines.
nofill && (!/^  [^ -]/ || /^  [A-Z_][A-Z_0-9]+ /) {
    print ".fi"
    nofill = 0
}
/^[a-z][a-z ]*:$/ && length($0) < 30 {
    sub(/:$/, "")
    print ".SH " toupper(text($0))
    section = "SUB"
    next
}
# "heading (a remark):" gives the heading and the remark below it.
/^[a-z][^:(]*\([^)]*\):$/ {
    sub(/\):$/, "")
    i = index($0, " (")
    print ".SH " toupper(text(substr($0, 1, i - 1)))
    print text(substr($0, i + 2)) "."
    next
}
/^  -/ || /^  [A-Z_][A-Z_0-9]+ / {
    line = $0
    sub(/^ +/, "", line)
    tag = line
    body = ""
    if (match(line, /   */)) {
        tag = substr(line, 1, RSTART - 1)
        body = substr(line, RSTART + RLENGTH)
    }
    print ".TP"
    print "\\fB" text(tag) "\\fR"
    if (body != "")
        print text(body)
    next
}
/^   / {
    print text($0)
    next
}
# A table (two spaces, no dash): its lines as they stand.
/^  [^ -]/ && !/^  [A-Z_][A-Z_0-9]+ / {
    if (!nofill)
        print ".nf"
    nofill = 1
    print esc($0)
    next
}
/^$/ { print ".PP"; next }
{
    # A line "word: text" starts a section of its own whose text follows.
    if (match($0, /^[a-z][a-z ]*: /)) {
        print ".SH " toupper(substr($0, 1, RLENGTH - 2))
        $0 = substr($0, RLENGTH + 1)
    }
    print text($0)
}
END { if (nofill) print ".fi" }
'
cat "$extra"
