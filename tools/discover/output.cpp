// The files of the output folder, each built as text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "compare.h"
#include "discover.h"
#include "exportFormats.h"
#include "options.h"

namespace {

// The order matches the column indices and puts complements at i and 3 - i, which siteWord relies
// on.
const char bases[] = "ACGT";

// Rounds to a fixed number of decimals; text beyond 63 characters would be cut, not overflow.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Two significant digits, switching to exponent form for small values: 0.0000123 becomes 1.2e-05.
std::string evalueText(double evalue) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", evalue);
    return text;
}

std::vector<Column> reverseColumns(const std::vector<Column>& columns) {
    Motif motif;
    motif.columns = columns;
    return reverseComplement(motif).columns;
}

// Needs motif.best to be set, as do the writers below that read the best member.
int widthOf(const DiscoveredMotif& motif) { return int(motif.best->columns.size()); }

// Sites in a fixed order: gene, species, start.
std::vector<Site> orderedHits(const Candidate& candidate) {
    // Sorting a copy leaves the candidate's own hit order untouched.
    std::vector<Site> hits = candidate.hits;
    std::sort(hits.begin(), hits.end(), [](const Site& a, const Site& b) {
        return std::tie(a.gene, a.species, a.start) < std::tie(b.gene, b.species, b.start);
    });
    return hits;
}

} // namespace

// The start refers to the stored sequence whatever the strand, so a reverse site is cut out first
// and then reverse complemented to read in the motif's direction. For example, a stored AACg
// becomes cGTT.
std::string siteWord(const Site& site, int width, const Family& family) {
    std::string word = family.seqs[site.gene][site.species].substr(site.start, width);
    if (!site.reverse) return word;
    std::string back(word.rbegin(), word.rend());
    for (char& letter : back) {
        // Clearing bit 0x20 gives the upper-case letter for the lookup, and the same bit from the
        // original letter is put back afterwards, so case survives. Letters outside ACGT, such as
        // N, stay as they are.
        const char* at = std::find(bases, bases + 4, char(letter & ~0x20));
        if (at != bases + 4) letter = bases[3 - (at - bases)] | (letter & 0x20);
    }
    return back;
}

// Turns a zero-based start within the stored sequence into one-based, inclusive FASTA coordinates.
// With offset 100, start 5 and width 8, first is 106 and last is 113. Both strands give first
// before last.
void siteInFasta(const Site& site, int width, const Family& family, std::size_t& first,
                 std::size_t& last) {
    first = family.offsets[site.gene][site.species] + std::size_t(site.start) + 1;
    last = first + std::size_t(width) - 1;
}

// Appends to each motif's known list, so a second call on the same motifs would add the matches
// again. With no motifs or no known set the lists stay as they are.
void matchKnownMotifs(std::vector<DiscoveredMotif>& motifs, const std::vector<Motif>& known) {
    if (motifs.empty() || known.empty()) return;
    std::vector<Motif> queries;
    // Queries are built in the order of motifs, which lets match.query index motifs directly
    // below.
    for (const DiscoveredMotif& motif : motifs) {
        Motif query;
        query.id = motif.id;
        query.columns = motif.best->columns;
        queries.push_back(query);
    }
    CompareOptions options;
    options.best = 3;
    const std::vector<Match> matches = selectMatches(compareAll(queries, known, options), options);
    for (const Match& match : matches) {
        const Motif& target = known[match.target];
        // The name is added to the id only when there is one, so no trailing space appears.
        motifs[match.query].known.emplace_back(
            target.name.empty() ? target.id : target.id + " " + target.name, match.evalue);
    }
}

// The rank is simply the position in motifs, so the caller must pass them in ranked order. Each
// row has to keep the same fourteen fields as the header, in the same order.
std::string summaryTsv(const std::vector<DiscoveredMotif>& motifs) {
    std::string out = "rank\tmotif\tconsensus\twidth\tsites\tgenes\tevalue\tbest_match\t"
                      "best_match_evalue\torigin\tsource\tstatistic\tmembers\tknown_matches\n";
    for (std::size_t r = 0; r < motifs.size(); ++r) {
        const DiscoveredMotif& motif = motifs[r];
        const Candidate& best = *motif.best;
        std::string members;
        for (const Candidate* member : motif.members)
            members += (members.empty() ? "" : ";") + member->origin;
        std::string known;
        for (const auto& match : motif.known)
            known +=
                (known.empty() ? "" : ";") + match.first + " (" + evalueText(match.second) + ")";
        // The first known match is reported as the best, so this column depends on the order in
        // which matchKnownMotifs appended them. Without matches both cells stay empty but keep
        // their tabs, so later columns do not move.
        const std::string bestMatch = motif.known.empty() ? "" : motif.known[0].first;
        const std::string bestEvalue = motif.known.empty() ? "" : evalueText(motif.known[0].second);
        out += std::to_string(r + 1) + "\t" + motif.id + "\t" + consensus(best.columns) + "\t" +
               std::to_string(widthOf(motif)) + "\t" + std::to_string(best.hits.size()) + "\t" +
               std::to_string(best.genesWithHits) + "\t" + evalueText(best.evalue) + "\t" +
               tsvCell(bestMatch) + "\t" + bestEvalue + "\t" + best.origin + "\t" + best.source +
               "\t" + fixed(best.statistic, 3) + "\t" + members + "\t" + tsvCell(known) + "\n";
    }
    return out;
}

// Start and end are the one-based inclusive positions from siteInFasta, with start the smaller on
// either strand. The word is given in the motif's direction, so for a minus site it is the reverse
// complement of that stretch.
std::string sitesTsv(const std::vector<DiscoveredMotif>& motifs, const Family& family) {
    std::string out = "motif\tgene\tspecies\tsequence\tstart\tend\tstrand\tword\tscore\n";
    for (const DiscoveredMotif& motif : motifs)
        for (const Site& site : orderedHits(*motif.best)) {
            std::size_t first = 0, last = 0;
            siteInFasta(site, widthOf(motif), family, first, last);
            out += motif.id + "\t" + tsvCell(family.geneNames[site.gene]) + "\t" +
                   std::to_string(site.species) + "\t" +
                   tsvCell(family.names[site.gene][site.species]) + "\t" + std::to_string(first) +
                   "\t" + std::to_string(last) + "\t" + (site.reverse ? "-" : "+") + "\t" +
                   siteWord(site, widthOf(motif), family) + "\t" + fixed(site.score, 2) + "\n";
        }
    return out;
}

std::string sitesBed(const std::vector<DiscoveredMotif>& motifs, const Family& family) {
    std::string out;
    for (int s = 0; s < family.speciesCount; ++s) {
        // Sequence names may repeat across species (orthologs matched by name), so each
        // species is a track of its own.
        out += "track name=\"species" + std::to_string(s) + "\" description=\"sites in " +
               family.fastaPaths[s] + "\"\n";
        std::vector<std::tuple<std::string, std::size_t, std::size_t, std::string, int, char>> rows;
        for (const DiscoveredMotif& motif : motifs) {
            // Hits are counted over all species before the species filter, because the score
            // expresses how widely the gene's site is shared, not what this track shows.
            std::vector<int> carriers(family.seqs.size(), 0);
            for (const Site& site : motif.best->hits)
                ++carriers[site.gene];
            for (const Site& site : motif.best->hits) {
                if (site.species != s) continue;
                std::size_t first = 0, last = 0;
                siteInFasta(site, widthOf(motif), family, first, last);
                // BED intervals are zero-based and half-open, so only the start moves: 106 to 113
                // becomes 105 to 113. The score is the share of species with a hit, scaled to
                // 1000: 3 of 4 species give 750. It stays in that range as long as a gene has at
                // most one hit per species.
                rows.emplace_back(
                    family.names[site.gene][s], first - 1, last, motif.id,
                    int(std::lround(1000.0 * carriers[site.gene] / family.speciesCount)),
                    site.reverse ? '-' : '+');
            }
        }
        // Tuples compare field by field, so rows go by sequence name, then numerically by start
        // and end, since the positions are still numbers here.
        std::sort(rows.begin(), rows.end());
        for (const auto& row : rows)
            out += std::get<0>(row) + "\t" + std::to_string(std::get<1>(row)) + "\t" +
                   std::to_string(std::get<2>(row)) + "\t" + std::get<3>(row) + "\t" +
                   std::to_string(std::get<4>(row)) + "\t" + std::get<5>(row) + "\n";
    }
    return out;
}

// Both the background and the matrix rows follow the order of the ALPHABET line, so column index 0
// must be A and 3 must be T.
std::string memeText(const std::vector<DiscoveredMotif>& motifs, const Column& background) {
    std::string out = "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n"
                      "Background letter frequencies\n";
    for (int b = 0; b < 4; ++b)
        out += std::string(b ? " " : "") + bases[b] + " " + fixed(background[b], 6);
    out += "\n";
    for (const DiscoveredMotif& motif : motifs) {
        const Candidate& best = *motif.best;
        out += "\nMOTIF " + motif.id + " " + consensus(best.columns) + "\n";
        // The w field must equal the number of rows written below, hence the width of the same
        // columns. The nsites field counts the words kept with the candidate, not its hits, so it
        // can differ from the sites column of summaryTsv.
        out += "letter-probability matrix: alength= 4 w= " + std::to_string(widthOf(motif)) +
               " nsites= " + std::to_string(best.words.size()) + " E= " + evalueText(best.evalue) +
               "\n";
        for (const Column& column : best.columns) {
            for (int b = 0; b < 4; ++b)
                out += " " + fixed(column[b], 6);
            out += "\n";
        }
    }
    return out;
}

// Unlike memeText, which prints the probabilities in the columns, this counts letters in the
// words. The layout is also turned: one row per base, one entry per position.
std::string jasparText(const DiscoveredMotif& motif) {
    const Candidate& best = *motif.best;
    const int width = widthOf(motif);
    std::string out = ">" + motif.id + " " + consensus(best.columns) + "\n";
    for (int b = 0; b < 4; ++b) {
        out += std::string(1, bases[b]) + "  [";
        for (int j = 0; j < width; ++j) {
            // Only upper-case A, C, G and T are counted, and a word too short for position j is
            // passed over. Among 10 words with one N at a position, the four rows therefore add up
            // to 9 there.
            int count = 0;
            for (const auto& word : best.words)
                if (j < int(word.second.size()) && word.second[j] == bases[b]) ++count;
            char text[16];
            std::snprintf(text, sizeof text, " %3d", count);
            out += text;
        }
        out += " ]\n";
    }
    return out;
}

// Letter heights come from the stored columns, while the site count comes from the words behind
// them. The title's consensus is taken from the columns actually drawn, so it turns with the logo.
std::string motifLogo(const DiscoveredMotif& motif, bool reverse) {
    const std::vector<Column> columns =
        reverse ? reverseColumns(motif.best->columns) : motif.best->columns;
    InstanceCounts counted;
    counted.width = int(columns.size());
    counted.sites = int(motif.best->words.size());
    counted.freq.assign(columns.begin(), columns.end());
    return logoSvg(counted,
                   motif.id + (reverse ? " (reverse complement) " : " ") + consensus(columns));
}

namespace {

// Names are escaped one by one, before the line breaks are added, so that the break tags remain
// markup. No matches give an empty cell.
std::string knownText(const DiscoveredMotif& motif) {
    std::string out;
    for (const auto& match : motif.known)
        out += (out.empty() ? "" : "<br>") + htmlEscaped(match.first) +
               " (E = " + evalueText(match.second) + ")";
    return out;
}

// Indexed by species number without a check, so species must lie between 0 and 3.
const char* const speciesColours[4] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};

// Where the sites lie, measured from the end of the sequence next to the gene.
std::string positionPlot(const DiscoveredMotif& motif, const Family& family) {
    // Starting at 1 keeps the division by longest defined when all sequences are empty.
    std::size_t longest = 1;
    for (const std::vector<std::size_t>& gene : family.lengths)
        for (std::size_t length : gene)
            longest = std::max(longest, length);
    const double left = 40.0, right = 20.0, plotWidth = 600.0, rowHeight = 14.0;
    // The extra 30 covers the top margin, the axis and its labels. For four species the height is
    // 86, the axis lies at 70 and the label baseline at 83.
    const double height = 30.0 + rowHeight * family.speciesCount;
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"positions\" width=\"" +
                      fixed(left + plotWidth + right, 0) + "\" height=\"" + fixed(height, 0) +
                      "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    // The label baseline sits 0.7 of the way down the row, level with that species' marks.
    for (int s = 0; s < family.speciesCount; ++s)
        out += "<text x=\"2\" y=\"" + fixed(12 + rowHeight * (s + 0.7), 1) + "\">s" +
               std::to_string(s) + "</text>\n";
    const double axis = 12 + rowHeight * family.speciesCount + 2;
    out += "<line x1=\"" + fixed(left, 0) + "\" y1=\"" + fixed(axis, 1) + "\" x2=\"" +
           fixed(left + plotWidth, 0) + "\" y2=\"" + fixed(axis, 1) + "\" stroke=\"#333\"/>\n";
    // The left end of the axis stands for the longest sequence and the right end for the gene, so
    // shorter sequences leave the left part of their row empty.
    out += "<text x=\"" + fixed(left, 0) + "\" y=\"" + fixed(axis + 13, 1) + "\">" +
           std::to_string(longest) + "</text>\n";
    out += "<text x=\"" + fixed(left + plotWidth, 0) + "\" y=\"" + fixed(axis + 13, 1) +
           "\" text-anchor=\"end\">0 (gene)</text>\n";
    for (const Site& site : motif.best->hits) {
        std::size_t first = 0, last = 0;
        siteInFasta(site, widthOf(motif), family, first, last);
        const std::size_t length = family.lengths[site.gene][site.species];
        // The midpoint of the zero-based, half-open interval: positions 106 to 113 span 105 to
        // 113, with the middle at 109.
        const double middle = 0.5 * double(first + last) - 0.5;
        // The gene lies before the sequence when geneAtStart is set, so the middle is already the
        // distance. Otherwise it is measured back from the end: in a sequence of length 500, a
        // middle of 109 lies 391 from the gene.
        const double distance = family.geneAtStart ? middle : double(length) - middle;
        // Distance 0 maps to the right end at 640 and the longest length to the left end at 40.
        // With longest 1000, a distance of 391 gives 405.4.
        const double x = left + plotWidth * (1.0 - distance / double(longest));
        const double y = 12 + rowHeight * site.species;
        // The mark is two units wide, so moving it left by one centres it on x.
        out += "<rect x=\"" + fixed(x - 1.0, 1) + "\" y=\"" + fixed(y, 1) +
               "\" width=\"2\" height=\"" + fixed(rowHeight - 3, 1) + "\" fill=\"" +
               speciesColours[site.species] + "\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

std::string geneGrid(const DiscoveredMotif& motif, const Family& family) {
    // Cells start as null pointers, which later means no hit. They point into the motif's own
    // hits, so those must not change while the table is built.
    std::vector<std::vector<const Site*>> cell(family.seqs.size(),
                                               std::vector<const Site*>(family.speciesCount));
    for (const Site& site : motif.best->hits)
        cell[site.gene][site.species] = &site;
    std::string out = "<table class=\"grid\"><tr><th>gene</th>";
    for (int s = 0; s < family.speciesCount; ++s)
        out += "<th>s" + std::to_string(s) + "</th>";
    out += "</tr>\n";
    for (std::size_t g = 0; g < family.seqs.size(); ++g) {
        out += "<tr><td>" + htmlEscaped(family.geneNames[g]) + "</td>";
        for (int s = 0; s < family.speciesCount; ++s) {
            const Site* site = cell[g][s];
            if (!site) {
                // An empty cell is still written so that the following species stay under their
                // headings.
                out += "<td></td>";
                continue;
            }
            std::size_t first = 0, last = 0;
            siteInFasta(*site, widthOf(motif), family, first, last);
            // The cell shows strand and first position; the sequence name and full range appear as
            // a tooltip, with the name escaped because it sits inside an attribute.
            out += "<td class=\"hit\" title=\"" + htmlEscaped(family.names[g][s]) + ":" +
                   std::to_string(first) + "-" + std::to_string(last) + "\">" +
                   (site->reverse ? "-" : "+") + std::to_string(first) + "</td>";
        }
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

} // namespace

// Builds one self-contained page: the ranked table, a section per motif, then the provenance.
// Styles and SVG drawings are written inline, so the report needs no companion files.
std::string reportHtml(const std::vector<DiscoveredMotif>& motifs, const Family& family,
                       const Provenance& provenance) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>gestrel-discover report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;max-width:1100px}\n"
        "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 6px;"
        "font-size:13px}\n"
        "td.hit{background:#d8ecff}section.motif{border-top:2px solid #888;margin-top:1.5em}\n"
        "code{font-size:13px}\n</style></head><body>\n<h1>gestrel-discover</h1>\n";
    out += "<p>" + std::to_string(family.seqs.size()) + " genes of " +
           std::to_string(family.speciesCount) + " species. E-value: the number of motifs at " +
           "least this good to expect in data without a shared motif.</p>\n";
    out += "<table class=\"ranked\"><tr><th>rank</th><th>motif</th><th>consensus</th>"
           "<th>E-value</th><th>sites</th><th>genes</th><th>best known match</th>"
           "<th>found by</th></tr>\n";
    for (std::size_t r = 0; r < motifs.size(); ++r) {
        const Candidate& best = *motifs[r].best;
        // The link works because the motif's section below carries the same id, so ids must be
        // unique within a report.
        out += "<tr><td>" + std::to_string(r + 1) + "</td><td><a href=\"#" + motifs[r].id + "\">" +
               motifs[r].id + "</a></td><td><code>" + consensus(best.columns) + "</code></td><td>" +
               evalueText(best.evalue) + "</td><td>" + std::to_string(best.hits.size()) +
               "</td><td>" + std::to_string(best.genesWithHits) + "</td><td>" +
               knownText(motifs[r]) + "</td><td>" + htmlEscaped(best.origin) + "</td></tr>\n";
    }
    out += "</table>\n";
    for (const DiscoveredMotif& motif : motifs) {
        const Candidate& best = *motif.best;
        out += "<section class=\"motif\" id=\"" + motif.id + "\">\n<h2>" + motif.id + " " +
               consensus(best.columns) + ", E = " + evalueText(best.evalue) + "</h2>\n";
        // Both orientations are drawn, since a motif may be known from either strand.
        out += "<figure>" + motifLogo(motif, false) + "</figure>\n";
        out += "<figure>" + motifLogo(motif, true) + "</figure>\n";
        out += "<h3>Where the sites lie</h3>\n" + positionPlot(motif, family);
        out += "<h3>Sites per gene and species</h3>\n" + geneGrid(motif, family);
        out += "<h3>How it was found</h3>\n<p>Best member: " + htmlEscaped(best.origin) +
               " (source " + htmlEscaped(best.source) + ", statistic " + fixed(best.statistic, 2) +
               ", standardised " + fixed(best.z, 2) + ").</p>\n";
        // The list is left out altogether when there are no members, so no empty heading appears.
        if (!motif.members.empty()) {
            out += "<p>Merged members:</p><ul>\n";
            for (const Candidate* member : motif.members)
                out += "<li>" + htmlEscaped(member->origin) + " <code>" +
                       consensus(member->columns) + "</code> E = " + evalueText(member->evalue) +
                       "</li>\n";
            out += "</ul>\n";
        }
        out += "</section>\n";
    }
    out += "<section class=\"provenance\"><h2>Runs and settings</h2>\n<p>Command: <code>" +
           htmlEscaped(provenance.commandLine) + "</code></p>\n<p>Version " +
           htmlEscaped(provenance.version) +
           "</p>\n<table><tr><th>run</th><th>settings</th>"
           "<th>repeat with</th><th>records</th><th>seconds</th></tr>\n";
    // The settings and the repeat command are free text and are escaped, while the numeric cells
    // need no escaping.
    for (const RunDescription& run : provenance.runs)
        out += "<tr><td>" + htmlEscaped(run.name) + "</td><td>" + htmlEscaped(run.settings) +
               "</td><td><code>" + htmlEscaped(run.command) + "</code></td><td>" +
               std::to_string(run.records) + "</td><td>" + fixed(run.seconds, 1) + "</td></tr>\n";
    out += "</table>\n";
    for (const std::string& note : provenance.notes)
        out += "<p>" + htmlEscaped(note) + "</p>\n";
    out += "</section>\n</body></html>\n";
    return out;
}
