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
#include "orthologs.h"

namespace {

// Builds the texts of the output folder from finished motifs: tables of motifs and sites, BED
// tracks, MEME and JASPAR matrices, SVG logos and an HTML report. fillSiteMatrix has to run first,
// as it sets the site words and columns that the others count or print. matchKnownMotifs follows,
// since it compares those columns and adds the matches that the summary and report show. Site
// positions pass through siteInFasta in the table, tracks, plot and grid, so they agree. The
// builders return strings and leave writing to the caller.
const char bases[] = "ACGT";

// snprintf stays inside the buffer, so a number longer than 63 characters would be cut, not
// overrun it.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Two significant digits, with an exponent once the number is small or large: 0.00012345 gives
// 0.00012, 0.0000123 gives 1.2e-05 and 100 gives 1e+02.
std::string evalueText(double evalue) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", evalue);
    return text;
}

// reverseComplement works on a whole Motif, so the columns are wrapped in a temporary one and
// taken out again.
std::vector<Column> reverseColumns(const std::vector<Column>& columns) {
    Motif motif;
    motif.columns = columns;
    return reverseComplement(motif).columns;
}

// The reported matrix; the candidate's own until fillSiteMatrix has run.
const std::vector<Column>& columnsOf(const DiscoveredMotif& motif) {
    // Returns a reference into the motif or its candidate, so it must not be kept past a change to
    // either.
    return motif.columns.empty() ? motif.best->columns : motif.columns;
}

// Taken from the candidate, not the reported matrix; fillSiteMatrix builds its matrix to this same
// width, so the two agree before and after it runs.
int widthOf(const DiscoveredMotif& motif) { return int(motif.best->columns.size()); }

// Sites in a fixed order: gene, species, start.
std::vector<Site> orderedHits(const Candidate& candidate) {
    // Sorts a copy, so the candidate's own order of hits stays as the search left it.
    std::vector<Site> hits = candidate.hits;
    std::sort(hits.begin(), hits.end(), [](const Site& a, const Site& b) {
        return std::tie(a.gene, a.species, a.start) < std::tie(b.gene, b.species, b.start);
    });
    return hits;
}

} // namespace

// Gives the word as the motif reads it: a reverse site is reverse-complemented, so the words of
// one motif line up column by column. A forward AAcG on the reverse strand reads CgTT.
std::string siteWord(const Site& site, int width, const Family& family) {
    std::string word = family.seqs[site.gene][site.species].substr(site.start, width);
    if (!site.reverse) return word;
    std::string back(word.rbegin(), word.rend());
    for (char& letter : back) {
        // Clearing bit 0x20 makes a letter a capital for the lookup, so masked lower-case bases
        // are complemented too.
        const char* at = std::find(bases, bases + 4, char(letter & ~0x20));
        // In ACGT, position i pairs with 3 - i: A with T, C with G. The case bit is put back, so a
        // masked c becomes g, and a letter such as N stays as it is.
        if (at != bases + 4) letter = bases[3 - (at - bases)] | (letter & 0x20);
    }
    return back;
}

// Gives a first and last base counted from 1, both included, along the sequence as it is in the
// FASTA file. With offset 100, start 4 and width 6, the site is 105 to 110, on either strand.
void siteInFasta(const Site& site, int width, const Family& family, std::size_t& first,
                 std::size_t& last) {
    first = family.offsets[site.gene][site.species] + std::size_t(site.start) + 1;
    last = first + std::size_t(width) - 1;
}

void fillSiteMatrix(DiscoveredMotif& motif, const Family& family, const Column& background) {
    const Candidate& best = *motif.best;
    const int width = int(best.columns.size());
    // Without this a second call would count the words of the first again.
    motif.siteWords.clear();
    // A motif without hits keeps the candidate's matrix, and the words stored with the candidate
    // stand in for site words, so the counts and logos still have something to show.
    if (best.hits.empty()) {
        for (const auto& word : best.words)
            motif.siteWords.push_back(word.second);
        motif.columns = best.columns;
        return;
    }
    // Same order as the rows of sites.tsv, so the n-th word here belongs to the motif's n-th row
    // there. The words must be full width, because the loop below indexes them up to the last
    // column.
    for (const Site& site : orderedHits(best))
        motif.siteWords.push_back(siteWord(site, width, family));
    motif.columns.assign(std::size_t(width), Column{});
    for (int j = 0; j < width; ++j) {
        // The pseudocount is shared out by the background, which keeps an unseen base above zero
        // where its background is. Were sitePseudocount 1 and the background even, 8 sites all
        // with A would give A 8.25 / 9, about 0.917.
        Column counts;
        for (int b = 0; b < 4; ++b)
            counts[b] = sitePseudocount * background[b];
        for (const std::string& word : motif.siteWords) {
            // A letter that is not a base has a negative code and adds nothing to the column.
            const int b = baseCode(word[std::size_t(j)]);
            if (b >= 0) counts[b] += 1.0;
        }
        // Divides by what was counted, not by the number of sites, so the column still sums to one
        // when some words hold letters that are not bases.
        const double total = counts[0] + counts[1] + counts[2] + counts[3];
        for (int b = 0; b < 4; ++b)
            motif.columns[std::size_t(j)][b] = counts[b] / total;
    }
}

// Appends to each motif's known list without clearing it, so a second call on the same motifs
// would list the matches twice.
void matchKnownMotifs(std::vector<DiscoveredMotif>& motifs, const std::vector<Motif>& known) {
    if (motifs.empty() || known.empty()) return;
    std::vector<Motif> queries;
    for (const DiscoveredMotif& motif : motifs) {
        Motif query;
        query.id = motif.id;
        // Takes the reported matrix, so fillSiteMatrix should have run; otherwise the comparison
        // uses the candidate's own columns.
        query.columns = columnsOf(motif);
        queries.push_back(query);
    }
    CompareOptions options;
    // The report tells its reader that summary.tsv holds the three closest matches of a motif, so
    // that text has to change along with this number.
    options.best = 3;
    const std::vector<Match> matches = selectMatches(compareAll(queries, known, options), options);
    // match.query is an index into queries, which were pushed in motif order, so it also serves as
    // an index into motifs. The order of matches is kept, and summaryTsv and motifList take the
    // first one as the best.
    for (const Match& match : matches) {
        const Motif& target = known[match.target];
        motifs[match.query].known.emplace_back(
            target.name.empty() ? target.id : target.id + " " + target.name, match.evalue);
    }
}

// Rank is just the position in the list, so the caller must pass the motifs in ranked order, best
// first.
std::string summaryTsv(const std::vector<DiscoveredMotif>& motifs) {
    // The row below has to give its 14 cells in the order of this header; a column added to one
    // must be added to the other.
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
        // Without a known match both cells stay empty but their tabs are still written, so the
        // later columns keep their places.
        const std::string bestMatch = motif.known.empty() ? "" : motif.known[0].first;
        const std::string bestEvalue = motif.known.empty() ? "" : evalueText(motif.known[0].second);
        out += std::to_string(r + 1) + "\t" + motif.id + "\t" + consensus(columnsOf(motif)) + "\t" +
               std::to_string(widthOf(motif)) + "\t" + std::to_string(best.hits.size()) + "\t" +
               std::to_string(best.genesWithHits) + "\t" + evalueText(best.evalue) + "\t" +
               tsvCell(bestMatch) + "\t" + bestEvalue + "\t" + best.origin + "\t" + best.source +
               "\t" + fixed(best.statistic, 3) + "\t" + members + "\t" + tsvCell(known) + "\n";
    }
    return out;
}

// Start and end count along the forward strand even for a reverse site, so start is never above
// end; the word is written as the motif reads it.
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

namespace {

// Text inside a quoted value of a BED track line: a quote, a backslash or a control byte
// (a file name may hold any of them) would end the value or the line.
std::string trackValue(const std::string& text) {
    std::string out = text;
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 letter would be
    // negative there, fall below 0x20 and be replaced. With it, such names pass unchanged.
    for (char& c : out)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return out;
}

} // namespace

// Writes a track line even for a species without sites, so the tracks always match the list of
// FASTA files.
std::string sitesBed(const std::vector<DiscoveredMotif>& motifs, const Family& family) {
    // Tracks are named as the report names the species, after their FASTA files; a label
    // that repeats an earlier one (one file given twice) gets its species number.
    const std::vector<std::string> labels = speciesLabels(family.fastaPaths);
    std::string out;
    for (int s = 0; s < family.speciesCount; ++s) {
        std::string name = labels[std::size_t(s)];
        // Searches only the labels before s, so the first of several equal labels stays plain: two
        // files labelled up give the tracks up and up_species1.
        if (std::find(labels.begin(), labels.begin() + s, name) != labels.begin() + s)
            name += "_species" + std::to_string(s);
        // Sequence names may repeat across species (orthologs matched by name), so each
        // species is a track of its own.
        out += "track name=\"" + trackValue(name) + "\" description=\"sites in " +
               trackValue(family.fastaPaths[s]) + " (species " + std::to_string(s) + ")\"\n";
        // The field order is the sort order: sequence name first, then start as a number, so
        // position 900 comes before 1000.
        std::vector<std::tuple<std::string, std::size_t, std::size_t, std::string, int, char>> rows;
        for (const DiscoveredMotif& motif : motifs) {
            // Counts the sites of a gene over all species, before the loop below narrows to
            // species s, because the score tells how widely the gene's site is shared.
            std::vector<int> carriers(family.seqs.size(), 0);
            for (const Site& site : motif.best->hits)
                ++carriers[site.gene];
            for (const Site& site : motif.best->hits) {
                if (site.species != s) continue;
                std::size_t first = 0, last = 0;
                siteInFasta(site, widthOf(motif), family, first, last);
                // BED counts from 0 and leaves the end out, so bases 105 to 110 become 104 and
                // 110. The score is the share of species with a site, out of 1000: 3 of 4 species
                // give 750.
                rows.emplace_back(
                    family.names[site.gene][s], first - 1, last, motif.id,
                    int(std::lround(1000.0 * carriers[site.gene] / family.speciesCount)),
                    site.reverse ? '-' : '+');
            }
        }
        // Rows were gathered motif by motif; sorting mixes them into sequence order within the
        // track.
        std::sort(rows.begin(), rows.end());
        for (const auto& row : rows)
            out += std::get<0>(row) + "\t" + std::to_string(std::get<1>(row)) + "\t" +
                   std::to_string(std::get<2>(row)) + "\t" + std::get<3>(row) + "\t" +
                   std::to_string(std::get<4>(row)) + "\t" + std::get<5>(row) + "\n";
    }
    return out;
}

// The background should be the one given to fillSiteMatrix, since the header tells the reader that
// the pseudocount was shared out by the frequencies printed here.
std::string memeText(const std::vector<DiscoveredMotif>& motifs, const Column& background) {
    std::string out = "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n"
                      "Background letter frequencies (of the sequences searched)\n";
    for (int b = 0; b < 4; ++b)
        out += std::string(b ? " " : "") + bases[b] + " " + fixed(background[b], 6);
    out += "\n\nEach matrix counts the words of the motif's sites in sites.tsv (nsites= of "
           "them), with a pseudocount of " +
           fixed(sitePseudocount, 0) +
           " per column shared out as the background frequencies above; E= is the motif's "
           "E-value.\n";
    for (const DiscoveredMotif& motif : motifs) {
        const Candidate& best = *motif.best;
        out += "\nMOTIF " + motif.id + " " + consensus(columnsOf(motif)) + "\n";
        // nsites counts the words behind the matrix, not the hits. The two differ for a motif
        // without hits, whose words come from the candidate.
        out += "letter-probability matrix: alength= 4 w= " + std::to_string(widthOf(motif)) +
               " nsites= " + std::to_string(motif.siteWords.size()) +
               " E= " + evalueText(best.evalue) + "\n";
        // Six decimals are printed per base, so a row may miss a sum of exactly one by rounding.
        for (const Column& column : columnsOf(motif)) {
            for (int b = 0; b < 4; ++b)
                out += " " + fixed(column[b], 6);
            out += "\n";
        }
    }
    return out;
}

// Writes whole counts, taken afresh from the site words and without the pseudocount, so they are
// not the reported matrix scaled up. Before fillSiteMatrix has run there are no words and the
// counts are all zero.
std::string jasparText(const DiscoveredMotif& motif) {
    const int width = widthOf(motif);
    std::string out = ">" + motif.id + " " + consensus(columnsOf(motif)) + "\n";
    for (int b = 0; b < 4; ++b) {
        out += std::string(1, bases[b]) + "  [";
        for (int j = 0; j < width; ++j) {
            int count = 0;
            // Clearing the case bit counts masked letters along with capitals. The length test
            // passes over a word too short to reach this column.
            for (const std::string& word : motif.siteWords)
                if (j < int(word.size()) && (word[std::size_t(j)] & ~0x20) == bases[b]) ++count;
            // Counts are padded to three places to line the columns up; a larger one just takes
            // more room.
            char text[16];
            std::snprintf(text, sizeof text, " %3d", count);
            out += text;
        }
        out += " ]\n";
    }
    return out;
}

std::string motifLogo(const DiscoveredMotif& motif, bool reverse) {
    // Makes a copy in both cases, so the logo can be turned round without touching the motif.
    const std::vector<Column> columns =
        reverse ? reverseColumns(columnsOf(motif)) : columnsOf(motif);
    InstanceCounts counted;
    counted.width = int(columns.size());
    counted.sites = int(motif.siteWords.size());
    counted.freq.assign(columns.begin(), columns.end());
    // The consensus in the title is taken from the columns drawn, so the reverse logo is titled
    // with the reverse-complemented consensus.
    return logoSvg(counted,
                   motif.id + (reverse ? " (reverse complement) " : " ") + consensus(columns));
}

namespace {

// The one test of whether a motif counts as found, with the limit itself included. The finding,
// the table, the divider and the badges all use it, so they cannot disagree.
bool isFound(const DiscoveredMotif& motif) { return motif.best->evalue <= foundEvalue; }

// The known matches worth naming: those at or below knownMatchEvalue.
std::vector<std::pair<std::string, double>> closeMatches(const DiscoveredMotif& motif) {
    // Keeps the order of motif.known, so the first close match is still the best one.
    std::vector<std::pair<std::string, double>> close;
    for (const auto& match : motif.known)
        if (match.second <= knownMatchEvalue) close.push_back(match);
    return close;
}

// Returns markup with the names already escaped, so callers must insert it as it is; escaping it
// again would show the tags as text.
std::string knownText(const DiscoveredMotif& motif) {
    std::string out;
    for (const auto& match : closeMatches(motif))
        out += (out.empty() ? "" : "<br>") + htmlEscaped(match.first) +
               " (E = " + evalueText(match.second) + ")";
    return out.empty() ? "<span class=\"none\">none</span>" : out;
}

// A word for a shell command line: as it is when it holds nothing the shell reads.
std::string shellWord(const std::string& word) {
    // An empty word falls through to the quotes, because unquoted it would vanish from the command
    // line and shift the words after it.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                                                "XYZ0123456789._-/=,+") == std::string::npos)
        return word;
    // Inside single quotes the shell gives a meaning to the closing quote alone. A quote in the
    // word therefore ends the quoted part, adds an escaped quote and opens a new part: it's
    // becomes 'it'\''s'.
    std::string out = "'";
    for (char letter : word)
        out += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
    return out + "'";
}

// compare cuts the range to the text's length, so a text shorter than start is simply unequal.
bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The search a candidate came from, in words, from its origin: "runs/w5-8 motif6",
// "runs/glam2-pooled alignment 3", "words6 seed ACGTGA", "dyads seed ACGNNNNTTA", any
// of them behind "refined from " and with a round's "round2/" after "runs/" or first.
// Short for the ranked table; in full for the motif's own section.
std::string searchInWords(std::string origin, const std::vector<std::string>& labels,
                          const Provenance& provenance, bool full) {
    // The prefixes are peeled off in the order they were put on, each leaving a shorter origin.
    // From "refined from runs/round2/w5-8 motif6" come refined, run, round 2, the name w5-8 and
    // the rest motif6. The 13 is the length of "refined from ".
    const bool refined = startsWith(origin, "refined from ");
    if (refined) origin = origin.substr(13);
    const bool run = startsWith(origin, "runs/");
    if (run) origin = origin.substr(5);
    std::string round;
    if (startsWith(origin, "round")) {
        // Without a slash the word is not a round prefix, and the origin is left whole.
        const std::size_t slash = origin.find('/');
        if (slash != std::string::npos) {
            round = origin.substr(5, slash - 5);
            origin = origin.substr(slash + 1);
        }
    }
    // An origin without a space is all name: substr with npos as its length takes everything, and
    // rest stays empty.
    const std::size_t space = origin.find(' ');
    const std::string name = origin.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : origin.substr(space + 1);
    std::string text;
    // The two glam2 cases must be tested before the plain run case, which would accept their names
    // too.
    if (run && startsWith(name, "glam2-species0")) {
        text = full ? "glam2 on the " + labels[0] + " sequences alone (its " + rest + ")"
                    : "glam2 on " + labels[0];
    } else if (run && startsWith(name, "glam2-pooled")) {
        text = full ? "glam2 on the sequences of every species pooled (its " + rest + ")"
                    : "glam2, species pooled";
    } else if (run) {
        // Runs of a later round are listed under a name with the round in front, such as
        // round2/w5-8, so the prefix taken off above is put back for the lookup. If no run
        // matches, the settings and their brackets are left out.
        std::string settings;
        for (const RunDescription& described : provenance.runs)
            if (described.name == (round.empty() ? "" : "round" + round + "/") + name)
                settings = described.settings;
        text = "gestrel run " + name;
        // In full, the rest motif6 of a run's origin becomes "record 6 of its results"; any other
        // rest is shown as it stands.
        if (full)
            text += (settings.empty() ? "" : " (" + settings + ")") + ", " +
                    (startsWith(rest, "motif") ? "record " + rest.substr(5) : rest) +
                    " of its results";
    } else if (startsWith(name, "words") && startsWith(rest, "seed ")) {
        // Both cuts are 5 letters, the lengths of "words" and "seed ": words6 gives 6, and "seed
        // ACGTGA" gives ACGTGA.
        text = full ? "the conserved-word search: the " + name.substr(5) + "-base word " +
                          rest.substr(5) + " is in more genes of " + labels[0] +
                          " and another species than in the control families, and was "
                          "extended over every species"
                    : "conserved-word search";
    } else if (name == "dyads" && startsWith(rest, "seed ")) {
        text = full ? "the conserved-word search: the spaced pair " + rest.substr(5) +
                          " (two 3-base words, N for the gap) is in more genes of " + labels[0] +
                          " and another species than in the control families, and was "
                          "extended over every species"
                    : "conserved-word search, spaced pair";
    } else {
        // An origin of no known form is shown in its own words, so a new kind of search still gets
        // a text. Its round and refined prefixes are gone by now and are added back below.
        text = origin;
    }
    if (!round.empty())
        text += full ? ", in search round " + round +
                           " (after the sites of the motifs found before were masked)"
                     : ", round " + round;
    // Comes after the round so that it covers the whole phrase: the short form of a refined motif
    // reads "glam2, species pooled, round 2, refined". The result is plain text, which callers
    // must escape for HTML.
    if (refined) text = full ? "refinement of a motif from " + text : text + ", refined";
    return text;
}

// Indexed by species number in positionPlot, so a family with more species needs more colours
// here.
const char* const speciesColours[4] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};

// The width a label of 11-pixel sans-serif takes, generously.
double labelWidth(const std::string& label) { return 7.0 * double(label.size()); }

// Where the sites lie, measured from the end of the sequence next to the gene.
std::string positionPlot(const DiscoveredMotif& motif, const Family& family,
                         const std::vector<std::string>& labels) {
    // Starts at 1, so the division by longest below is defined even when all lengths are zero.
    std::size_t longest = 1;
    for (const std::vector<std::size_t>& gene : family.lengths)
        for (std::size_t length : gene)
            longest = std::max(longest, length);
    // The left margin grows with the longest label: 10 letters take 70 pixels plus 8, so the plot
    // starts at 78 instead of 40.
    double left = 40.0;
    for (const std::string& label : labels)
        left = std::max(left, labelWidth(label) + 8.0);
    const double right = 30.0, plotWidth = 600.0, rowHeight = 14.0;
    // Leaves 12 pixels above the rows and 20 below for the axis and its text. Four species give 32
    // + 56 = 88, with the axis at 70 and its text at 83.
    const double height = 32.0 + rowHeight * family.speciesCount;
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"positions\" width=\"" +
                      fixed(left + plotWidth + right, 0) + "\" height=\"" + fixed(height, 0) +
                      "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    for (int s = 0; s < family.speciesCount; ++s)
        out += "<text x=\"2\" y=\"" + fixed(12 + rowHeight * (s + 0.7), 1) + "\" fill=\"" +
               speciesColours[s] + "\">" + htmlEscaped(labels[std::size_t(s)]) + "</text>\n";
    const double axis = 12 + rowHeight * family.speciesCount + 2;
    out += "<line x1=\"" + fixed(left, 0) + "\" y1=\"" + fixed(axis, 1) + "\" x2=\"" +
           fixed(left + plotWidth, 0) + "\" y2=\"" + fixed(axis, 1) + "\" stroke=\"#333\"/>\n";
    // The scale runs backwards: the longest distance stands at the left end and 0, next to the
    // gene, at the right.
    out += "<text x=\"" + fixed(left, 0) + "\" y=\"" + fixed(axis + 13, 1) + "\">" +
           std::to_string(longest) + " bases</text>\n";
    out += "<text x=\"" + fixed(left + plotWidth + right - 2, 0) + "\" y=\"" + fixed(axis + 13, 1) +
           "\" text-anchor=\"end\">0 (gene)</text>\n";
    for (const Site& site : motif.best->hits) {
        std::size_t first = 0, last = 0;
        siteInFasta(site, widthOf(motif), family, first, last);
        const std::size_t length = family.lengths[site.gene][site.species];
        // The middle as a number of bases before it: a site at 105 to 110 gives 107.5 - 0.5 = 107,
        // halfway between bases 107 and 108.
        const double middle = 0.5 * double(first + last) - 0.5;
        // When the gene lies at the start of the sequence, the distance is the middle itself;
        // otherwise it is what is left up to the end. With length 500 and middle 107 that is 393.
        // The length must count the whole FASTA sequence, as the site's position does.
        const double distance = family.geneAtStart ? middle : double(length) - middle;
        // With a longest sequence of 1000, a distance of 393 lands at left + 600 * 0.607, which is
        // left + 364.2. Shorter sequences share this scale, so equal distances line up across
        // species.
        const double x = left + plotWidth * (1.0 - distance / double(longest));
        const double y = 12 + rowHeight * site.species;
        // The mark is 2 pixels wide, so it starts 1 pixel before x to be centred on the site.
        // Taking 3 off the row height leaves a gap between species.
        out += "<rect x=\"" + fixed(x - 1.0, 1) + "\" y=\"" + fixed(y, 1) +
               "\" width=\"2\" height=\"" + fixed(rowHeight - 3, 1) + "\" fill=\"" +
               speciesColours[site.species] + "\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

std::string geneGrid(const DiscoveredMotif& motif, const Family& family,
                     const std::vector<std::string>& labels) {
    // The cells start as null and then point into the candidate's hits, so those must not change
    // while the table is built. A cell holds one site: with two in the same gene and species, the
    // later in the list would be shown.
    std::vector<std::vector<const Site*>> cell(family.seqs.size(),
                                               std::vector<const Site*>(family.speciesCount));
    for (const Site& site : motif.best->hits)
        cell[site.gene][site.species] = &site;
    std::string out = "<table class=\"grid\"><tr><th>gene</th>";
    for (int s = 0; s < family.speciesCount; ++s)
        out += "<th>" + htmlEscaped(labels[std::size_t(s)]) + "</th>";
    out += "</tr>\n";
    for (std::size_t g = 0; g < family.seqs.size(); ++g) {
        out += "<tr><td>" + htmlEscaped(family.geneNames[g]) + "</td>";
        for (int s = 0; s < family.speciesCount; ++s) {
            const Site* site = cell[g][s];
            if (!site) {
                out += "<td></td>";
                continue;
            }
            std::size_t first = 0, last = 0;
            siteInFasta(*site, widthOf(motif), family, first, last);
            // The tooltip gives the sequence's own name in that species, which may differ from the
            // gene name at the start of the row.
            out += "<td class=\"hit\" title=\"" + htmlEscaped(family.names[g][s]) + ":" +
                   std::to_string(first) + "-" + std::to_string(last) + " " +
                   (site->reverse ? "reverse" : "forward") + " strand\">" +
                   (site->reverse ? "&larr;&nbsp;" : "&rarr;&nbsp;") + std::to_string(first) +
                   "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n<p class=\"legend\">Each filled cell is the motif's site in that gene and "
           "species: &rarr; on the forward strand, &larr; on the reverse strand, and the number "
           "its first base, counted from 1 along the sequence as it is in that species' FASTA "
           "file (the start column of sites.tsv; hover for the sequence name and both ends). "
           "An empty cell: no window of that species reaches the motif's threshold.</p>\n";
    return out;
}

// A list of motifs in words: "motif1 ACGCGT (E = 0.001)", "...", "... and 3 more".
std::string motifList(const std::vector<const DiscoveredMotif*>& listed) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(listed.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const DiscoveredMotif& motif = *listed[i];
        const std::vector<std::pair<std::string, double>> close = closeMatches(motif);
        // The word "and" comes before the last motif only if none is left out: two motifs read "a
        // and b", while four read "a, b, c and 1 more", where the ending supplies it.
        if (i > 0) out += i + 1 == shown && listed.size() == shown ? " and " : ", ";
        // The link leads to the section that reportHtml gives the same id, so the id has to be
        // written alike in both places.
        out += "<a href=\"#" + motif.id + "\">" + motif.id + "</a> <code>" +
               consensus(columnsOf(motif)) + "</code> (E = " + evalueText(motif.best->evalue) +
               ", in " + std::to_string(motif.best->genesWithHits) + " genes" +
               (close.empty() ? "" : ", like " + htmlEscaped(close[0].first)) + ")";
    }
    if (listed.size() > shown) out += " and " + std::to_string(listed.size() - shown) + " more";
    return out;
}

// Escapes for HTML after the words were quoted for the shell, so that what a reader copies from
// the page is the command as it was quoted.
std::string commandBlock(const std::string& command) {
    return "<pre class=\"command\"><code>" + htmlEscaped(command) + "</code></pre>\n";
}

// What to do with the motifs: the commands, with this run's own files and folder.
std::string nextSteps(const std::vector<DiscoveredMotif>& motifs, const Family& family,
                      const Provenance& provenance, std::size_t found) {
    // A quoted folder can still be followed by a bare path: the shell joins 'my out'/motifs.meme
    // into one word.
    const std::string dir = shellWord(provenance.outFolder);
    std::string files;
    for (const std::string& path : family.fastaPaths)
        files += " " + shellWord(path);
    std::string out = "<section class=\"next\"><h2>What to do next</h2>\n";
    // Has to return before motifs[0] is read, and closes the section itself because the code at
    // the end is not reached.
    if (motifs.empty()) return out + "<p>There is no motif to follow up.</p></section>\n";
    const DiscoveredMotif& first = motifs[0];
    out += "<p>The commands run from the folder gestrel-discover was run in.</p>\n<ol>\n";
    out += "<li>Look at the sites: <a href=\"sites.tsv\">sites.tsv</a> lists each with its "
           "sequence name, position, strand and word; <a href=\"sites.bed\">sites.bed</a> "
           "loads into a genome browser beside your annotation.</li>\n";
    // The file named here is the first motif's JASPAR matrix, so the path must follow the folder
    // and file names the output is written under.
    out += "<li>Scan promoters for a motif: these files, for every gene's best window in each "
           "species and whether it is conserved, or the upstream regions of all genes, for "
           "more targets.\n" +
           commandBlock("gestrel-scan --orthologs --background-from-sequences " + dir + "/" +
                        motifFolderName + "/" + first.id + ".jaspar" + files) +
           "</li>\n";
    // Bundled collections by name, motif files of the user's after the motifs' file.
    std::string bundled, targets;
    // A name found among the bundled collections becomes an option before the motifs' file;
    // anything else is taken as a file path and goes after it.
    for (const std::string& known : provenance.known) {
        bool named = false;
        for (const KnownCollection& collection : knownCollections())
            named = named || known == collection.name;
        (named ? bundled : targets) += (named ? " --known " : " ") + shellWord(known);
    }
    // With yeast and my.meme given and the folder out, this reads: gestrel-compare --known yeast
    // out/motifs.meme my.meme. When nothing was given, yeast is suggested so that the command has
    // something to compare with.
    const std::string compare =
        "gestrel-compare" + (provenance.known.empty() ? std::string(" --known yeast") : bundled) +
        " " + dir + "/motifs.meme" + targets;
    out += "<li>Compare the motifs with a collection of known motifs" +
           std::string(provenance.known.empty()
                           ? " (the bundled collections are yeast, jaspar-insects and "
                             "jaspar-vertebrates; or give a MEME, JASPAR or TRANSFAC file of "
                             "your own after the motifs' file)"
                           : " (every match, not only the three best of each motif)") +
           ":\n" + commandBlock(compare) + "</li>\n";
    // This advice is added only when no motif reached the limit for a finding, even though the
    // list itself is not empty.
    if (found == 0)
        out += "<li>Search harder, or differently: more genes that share the regulator help "
               "most; <code>--preset thorough</code> searches longer, and <code>--rounds "
               "2</code> searches again with the best motif's sites masked.</li>\n";
    out += "</ol>\n</section>\n";
    return out;
}

} // namespace

// Expects the motifs best first: the first is called the best when none is found, and the divider
// in the table compares neighbours. At least one FASTA path is needed, because the first species'
// label is used throughout.
std::string reportHtml(const std::vector<DiscoveredMotif>& motifs, const Family& family,
                       const Provenance& provenance) {
    const std::vector<std::string> labels = speciesLabels(family.fastaPaths);
    // Three species read "A, B and C". The labels are escaped here, so the joined text goes into
    // the page as it is.
    std::string speciesText;
    for (std::size_t s = 0; s < labels.size(); ++s)
        speciesText += (s == 0                   ? ""
                        : s + 1 == labels.size() ? " and "
                                                 : ", ") +
                       htmlEscaped(labels[s]);
    // Decides with noCall which opening the page gets. A reason for making no call is shown only
    // if no motif is found; then come the cases of no motifs at all, some found, and none reaching
    // the limit.
    std::vector<const DiscoveredMotif*> found;
    for (const DiscoveredMotif& motif : motifs)
        if (isFound(motif)) found.push_back(&motif);
    const std::string genes = std::to_string(family.seqs.size());

    // The styles are inside the page and the logos are put in as SVG, so the report can be read
    // without other files. The class names found, chance, divider and hit are written again below
    // and must match.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>gestrel-discover report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;max-width:1100px;color:#222}\n"
        "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 6px;"
        "font-size:13px}\n"
        "p.finding{font-size:17px;padding:10px 14px;border-left:6px solid #2a8a4a;"
        "background:#e9f6ee}\n"
        "p.finding.none{border-left-color:#b8860b;background:#fbf3e0}\n"
        "tr.found td{background:#dff2e5}tr.found td.evalue{font-weight:bold}\n"
        "tr.chance td{color:#666}\n"
        "tr.divider td{background:#f3f3f3;color:#444;font-style:italic;padding:5px 6px}\n"
        "span.none{color:#999}\n"
        "td.hit{background:#d8ecff;white-space:nowrap}\n"
        "section.motif{border-top:2px solid #888;margin-top:1.5em}\n"
        "section.motif.found{border-top-color:#2a8a4a}\n"
        "section.motif.chance h2{color:#555}\n"
        "span.badge{font-size:13px;font-weight:normal;padding:2px 8px;border-radius:3px;"
        "margin-left:8px;vertical-align:middle}\n"
        "span.badge.found{background:#2a8a4a;color:#fff}"
        "span.badge.chance{background:#e4e4e4;color:#444}\n"
        "p.legend,p.note{font-size:13px;color:#444;max-width:820px}\n"
        "figure{display:inline-block;margin:0.5em 2em 0.5em 0}\n"
        "pre.command{background:#f3f3f3;padding:6px 8px;white-space:pre-wrap;"
        "overflow-wrap:anywhere}\n"
        "section.provenance td:first-child{white-space:nowrap}\n"
        "code{font-size:13px}\n</style></head><body>\n<h1>gestrel-discover</h1>\n";

    // The finding first, in one sentence.
    if (!provenance.noCall.empty() && found.empty()) {
        // Then the E-values say nothing about chance, so the page must not say they do.
        out += "<p class=\"finding none\">No motif is called in these " + genes + " genes of " +
               speciesText + ": " + htmlEscaped(provenance.noCall) + ".</p>\n";
        out += "<p class=\"note\">The motifs below are listed for a look, not as findings; "
               "give each species its own sequences.</p>\n";
    } else if (motifs.empty()) {
        out += "<p class=\"finding none\">No motif was found in these " + genes + " genes of " +
               speciesText + ".</p>\n";
    } else if (!found.empty()) {
        out += "<p class=\"finding\">" + std::to_string(found.size()) +
               (found.size() == 1 ? " motif reaches" : " motifs reach") + " E &le; " +
               evalueText(foundEvalue) + " in these " + genes + " genes of " + speciesText + ": " +
               motifList(found) + ".</p>\n";
        // The number of runs is the limit turned over and rounded: were foundEvalue 0.05, the text
        // would say 20 runs.
        out += "<p class=\"note\">E &le; " + evalueText(foundEvalue) +
               " means that data without a shared motif would give a motif this good less "
               "than once in " +
               std::to_string(int(std::lround(1.0 / foundEvalue))) +
               " runs: worth following up. The other motifs below are as good as what chance "
               "alone gives.</p>\n";
    } else {
        // The list is not empty here, since the branches above took that case, so the first motif
        // can be named.
        out += "<p class=\"finding none\">No motif reaches E &le; " + evalueText(foundEvalue) +
               " in these " + genes + " genes of " + speciesText + ": the best, " +
               motifList({&motifs[0]}) +
               ", is as good as what data without a shared motif gives, so none of these "
               "motifs stands out from chance.</p>\n";
        out += "<p class=\"note\">That does not show that the genes share no motif: one in too "
               "few of them, or too short or too variable, is out of reach of so few genes. "
               "The motifs below are listed for a look, not as findings.</p>\n";
    }

    out += "<p class=\"note\">E-value: the number of motifs at least this good to expect in "
           "data without a shared motif (the same number of genes and species, the same "
           "composition, evolved down the same tree). Genes: those where " +
           htmlEscaped(labels[0]) +
           " and at least one other species have a window scoring at least the motif's "
           "threshold; sites: in those genes, each species' best such window.</p>\n";
    // Depends on whether collections were given, not on whether anything matched: a motif without
    // a close match shows "none" instead of losing its cell.
    const bool knownGiven = !provenance.known.empty();
    out += "<table class=\"ranked\"><tr><th>rank</th><th>motif</th><th>consensus</th>"
           "<th>E-value</th><th>sites</th><th>genes</th>" +
           std::string(knownGiven ? "<th>known motif like it</th>" : "") +
           "<th>found by</th></tr>\n";
    for (std::size_t r = 0; r < motifs.size(); ++r) {
        const DiscoveredMotif& motif = motifs[r];
        const Candidate& best = *motif.best;
        // Drawn once in a ranked list, between the last found motif and the next. If the first
        // motif is not found there is nothing to divide and no row appears. The colspan must equal
        // the number of header cells, 7 or 8 with the known motifs.
        if (r > 0 && isFound(motifs[r - 1]) && !isFound(motif))
            out += "<tr class=\"divider\"><td colspan=\"" + std::string(knownGiven ? "8" : "7") +
                   "\">Below: E above " + evalueText(foundEvalue) +
                   ", as good as what chance alone gives</td></tr>\n";
        out += "<tr class=\"" + std::string(isFound(motif) ? "found" : "chance") + "\"><td>" +
               std::to_string(r + 1) + "</td><td><a href=\"#" + motif.id + "\">" + motif.id +
               "</a></td><td><code>" + consensus(columnsOf(motif)) +
               "</code></td><td class=\"evalue\">" + evalueText(best.evalue) + "</td><td>" +
               std::to_string(best.hits.size()) + "</td><td>" + std::to_string(best.genesWithHits) +
               " of " + genes + "</td>" + (knownGiven ? "<td>" + knownText(motif) + "</td>" : "") +
               "<td>" + htmlEscaped(searchInWords(best.origin, labels, provenance, false)) +
               "</td></tr>\n";
    }
    out += "</table>\n";
    if (knownGiven)
        out += "<p class=\"note\">Known motifs are named where gestrel-compare matches them at "
               "E &le; " +
               evalueText(knownMatchEvalue) +
               "; the three closest of each motif, however weak, are in summary.tsv "
               "(known_matches).</p>\n";
    // The number found only decides whether advice for a harder search is added; the commands use
    // the first motif whether it is found or not.
    out += nextSteps(motifs, family, provenance, found.size());

    // A section carries the motif's id, which the links in the finding and the table point to.
    for (const DiscoveredMotif& motif : motifs) {
        const Candidate& best = *motif.best;
        const bool good = isFound(motif);
        out += "<section class=\"motif " + std::string(good ? "found" : "chance") + "\" id=\"" +
               motif.id + "\">\n<h2>" + motif.id + " " + consensus(columnsOf(motif)) +
               ", E = " + evalueText(best.evalue) +
               (good ? "<span class=\"badge found\">E &le; " + evalueText(foundEvalue) +
                           ": found</span>"
                     : "<span class=\"badge chance\">as good as chance</span>") +
               "</h2>\n";
        // The links are relative to the report, so the matrix and logo files must be written under
        // these names, with _rc for the reverse complement.
        out += "<p>Sites in " + std::to_string(best.genesWithHits) + " of " + genes + " genes, " +
               std::to_string(best.hits.size()) + " in all; known motifs like it: " +
               (knownGiven ? knownText(motif)
                           : "<span class=\"none\">not compared (no "
                             "--known)</span>") +
               ". Files: <a href=\"" + motifFolderName + "/" + motif.id + ".jaspar\">" +
               motifFolderName + "/" + motif.id + ".jaspar</a> (counts), logos <a href=\"" +
               motifFolderName + "/" + motif.id + ".svg\">" + motif.id + ".svg</a> and <a href=\"" +
               motifFolderName + "/" + motif.id + "_rc.svg\">" + motif.id + "_rc.svg</a>.</p>\n";
        // The logo is markup and goes in unescaped. Both strands are shown because a motif may be
        // known by either reading.
        out += "<figure>" + motifLogo(motif, false) + "</figure>\n";
        out += "<figure>" + motifLogo(motif, true) + "</figure>\n";
        out += "<h3>Where the sites lie</h3>\n" + positionPlot(motif, family, labels);
        out += "<p class=\"legend\">Each mark is a site, placed by its distance from the end of "
               "the sequence next to the gene (0, on the right).</p>\n";
        out += "<h3>Sites per gene and species</h3>\n" + geneGrid(motif, family, labels);
        // The chance is only called small where it is, and a motif below the mean of the
        // null candidates lies below it, not "-1.5 above".
        const double chance = std::pow(10.0, -best.statistic);
        char strength[1024];
        // The arguments must follow the order and types of the format. snprintf cuts the sentence
        // at 1023 characters if a label is very long. The text is still plain here and is escaped
        // as a whole when it is added to the page.
        std::snprintf(strength, sizeof strength,
                      "In %d of %zu genes, %s and at least one other species have a site "
                      "scoring at least %.1f bits; that many genes would carry such sites by "
                      "chance with probability %s, judged against control families. %s"
                      "candidates of this kind of search reach such values in data without a "
                      "shared motif too: this one lies %.1f standard deviations %s what they "
                      "reach there, which gives E = %s.",
                      best.genesWithHits, family.seqs.size(), labels[0].c_str(), best.threshold,
                      evalueText(chance).c_str(),
                      chance < foundEvalue ? "That chance is small because the search fitted "
                                             "the motif to these very genes, and "
                                           : "Besides, ",
                      std::fabs(best.z), best.z < 0.0 ? "below" : "above",
                      evalueText(best.evalue).c_str());
        out += "<h3>How it was found</h3>\n<p>By " +
               htmlEscaped(searchInWords(best.origin, labels, provenance, true)) + ".</p>\n<p>" +
               htmlEscaped(strength) + "</p>\n";
        if (!motif.members.empty()) {
            out += "<p>The same motif also came from these searches, merged into it (either "
                   "strand, shifted, or sharing most sites):</p>\n<table class=\"members\">"
                   "<tr><th>found by</th><th>candidate</th><th>consensus</th><th>E-value</th>"
                   "</tr>\n";
            // Shows the origin both in words and as it is stored, so a row can be matched with the
            // members column of summary.tsv.
            for (const Candidate* member : motif.members)
                out += "<tr><td>" +
                       htmlEscaped(searchInWords(member->origin, labels, provenance, false)) +
                       "</td><td>" + htmlEscaped(member->origin) + "</td><td><code>" +
                       consensus(member->columns) + "</code></td><td>" +
                       evalueText(member->evalue) + "</td></tr>\n";
            out += "</table>\n";
        }
        out += "</section>\n";
    }
    // The command line, version, settings and notes come in as plain text, so each is escaped as
    // it is written.
    out += "<section class=\"provenance\"><h2>Runs and settings</h2>\n<p>Command: <code>" +
           htmlEscaped(provenance.commandLine) + "</code></p>\n<p>Version " +
           htmlEscaped(provenance.version) +
           "</p>\n<table><tr><th>run</th><th>settings</th>"
           "<th>repeat with</th><th>records</th><th>seconds</th></tr>\n";
    // The run names here are the ones searchInWords looks up, round prefix included, so a motif's
    // section and this table speak of the same run.
    for (const RunDescription& run : provenance.runs)
        out += "<tr><td>" + htmlEscaped(run.name) + "</td><td>" + htmlEscaped(run.settings) +
               "</td><td><code>" + htmlEscaped(run.command) + "</code></td><td>" +
               std::to_string(run.records) + "</td><td>" + fixed(run.seconds, 1) + "</td></tr>\n";
    out += "</table>\n<p class=\"note\">gestrel-export on the _MotifFound.txt file of a gestrel "
           "run (in runs/NAME/) writes that run's own motifs, per species and with the genes' "
           "names.</p>\n";
    for (const std::string& note : provenance.notes)
        out += "<p class=\"note\">" + htmlEscaped(note) + "</p>\n";
    out += "</section>\n</body></html>\n";
    return out;
}
