# awk -f recordDifference.awk EXPECTED ACTUAL
#
# Names the first difference between two result files (per-seed or final) by what it
# is: the record, then the header field, the consensus or profile of a species, or the
# gene line's word or position of a species, with both values. Prints nothing when the
# files agree.
function role(line, n,    fields) {
    if (line ~ /^>/) { record = substr(line, 2); sub(/\t.*/, "", record); inRecord = 0; return "header" }
    ++inRecord
    if (inRecord == 1) return "consensus"
    if (line ~ /^[0-9.]+ [0-9.]+ /) return "profile row " (inRecord - 2)
    split(line, fields, "\t")
    return "gene " fields[1]
}
function show(value) { return value == "" ? "nothing" : "'" value "'" }
BEGIN {
    if (ARGC != 3) { print "usage: awk -f recordDifference.awk EXPECTED ACTUAL" > "/dev/stderr"; exit 2 }
    if (ARGV[1] == ARGV[2]) exit 0
    record = "(before the first record)"
    while (1) {
        haveExpected = (getline expected < ARGV[1]) > 0
        haveActual = (getline actual < ARGV[2]) > 0
        ++lineNumber
        if (!haveExpected && !haveActual) exit 0
        if (haveExpected && haveActual && expected == actual) { role(expected); continue }
        if (!haveActual) { print "line " lineNumber ": the output ends early, in " record; exit 1 }
        if (!haveExpected) { print "line " lineNumber ": the output goes on past the expected end"; exit 1 }
        what = role(expected)
        n = split(expected, want, "\t")
        m = split(actual, got, "\t")
        for (i = 1; i <= (n > m ? n : m); ++i) {
            if (want[i] == got[i]) continue
            if (what == "header") field = (i == 1 ? "name" : i == 2 ? "score" : i == 3 ? "width" : "field " i)
            else if (what ~ /^gene /) field = (i == 1 ? "name" : "species " int((i - 2) / 2) ((i % 2) == 0 ? " word" : " position"))
            else field = "species " (i - 1)
            print "line " lineNumber ": " record ", " what ", " field ": expected " show(want[i]) ", got " show(got[i])
            exit 1
        }
        print "line " lineNumber ": " record ", " what ": the lines differ in their blanks"
        exit 1
    }
}
