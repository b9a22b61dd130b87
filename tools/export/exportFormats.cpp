// Text of every file gestrel-export writes.
#include "exportFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "options.h"

namespace {

namespace fs = std::filesystem;

// The index order A, C, G, T is shared by the colours and glyphs below and by every counts and
// freq column, and it makes 3 - b the complement of base b. Reordering one table breaks the others
// and the reverse complements.
const char bases[] = "ACGT";
// The classic logo colours: A green, C blue, G orange, T red.
const char* const baseColours[4] = {"#00a000", "#0000cc", "#ffa500", "#cc0000"};

// Letter outlines in a 100 x 100 box, drawn as paths so that every letter fills its
// column and height exactly, whatever fonts the viewer has.
const char* const glyphs[4] = {
    // A, with its counter cut out by the even-odd rule
    "M0 100L38 0H62L100 100H78L69 76H31L22 100ZM37 58H63L50 22Z",
    // C: a thick ring open to the right
    "M91 24A50 50 0 1 0 91 76L75 65A31 31 0 1 1 75 35Z",
    // G: the C with a bar turned in at mid height
    "M91 24A50 50 0 1 0 100 56V46H54V61H79A31 31 0 1 1 75 35Z",
    // T
    "M0 0H100V18H59V100H41V18H0Z",
};

// The precision is passed as an argument through the asterisk. The buffer bounds the text at 63
// characters, so a longer number is cut instead of running past the end.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Where the site of species s in gene g lies; the positions were checked when read.
SiteCoordinates siteOf(const ResultRecord& record, std::size_t g, int s,
                       const std::vector<SequenceGene>* sequences) {
    // The sequences must hold genes and species in the order of the record, since the same g and s
    // index both. With no sequences, -1 is passed in place of a length.
    const int length = sequences ? int((*sequences)[g].sequences[s].size()) : -1;
    SiteCoordinates site;
    decodePosition(record.genes[g].positions[s], record.width, length, site);
    return site;
}

// One part of a BED reference, its '%' and '|' escaped.
std::string referencePart(const std::string& text) {
    // A single pass over the input never meets the escapes it adds, and escaping '%' itself keeps
    // the result reversible: "a|b%" becomes "a%7Cb%25".
    std::string out;
    for (char letter : text)
        if (letter == '%')
            out += "%25";
        else if (letter == '|')
            out += "%7C";
        else
            out += letter;
    return out;
}

// The original sequence name of species s in gene g, or the gene name.
std::string sequenceNameOf(const std::string& gene, std::size_t g, int s,
                           const ExportSources& sources) {
    // The name table may be shorter than the genes or the species, or hold an empty entry. Each of
    // these falls back to the gene name, and the bounds are tested before the entry is read.
    if (g < sources.sequenceNames.size() && std::size_t(s) < sources.sequenceNames[g].size() &&
        !sources.sequenceNames[g][s].empty())
        return sources.sequenceNames[g][s];
    return gene;
}

// The bases next to a site, read on its strand: up to `flank` before and after.
struct Flanks {
    // Both strings are in the reading direction of the instance, so before + word + after reads as
    // one stretch on either strand.
    std::string before;
    std::string after;
};
// The site's start is 0-based on the forward strand even for a reverse instance, so the flanks are
// cut on the forward strand first and turned afterwards. For ACGGGTCA with start 2, width 3 and
// flank 2, the cuts are AC and TC.
Flanks flanksOf(const std::string& sequence, const SiteCoordinates& site, int width, int flank) {
    const std::size_t start = std::size_t(site.start);
    const std::size_t end = start + std::size_t(width);
    // The positions are unsigned, so start - flank would wrap round near the beginning. A start of
    // 4 with a flank of 10 gives 0, and the left flank is then 4 bases long.
    const std::size_t from = start >= std::size_t(flank) ? start - flank : 0;
    const std::string left = sequence.substr(from, start - from);
    // substr throws when its start lies beyond the end of the string, hence the test. An end equal
    // to the size is allowed and gives an empty flank, and a flank longer than what remains is
    // shortened by substr.
    const std::string right = end <= sequence.size() ? sequence.substr(end, flank) : "";
    if (!site.reverse) return {left, right};
    // On the reverse strand the bases right of the site are read first, so the two sides swap and
    // each is complemented. The cuts AC and TC of the example become GA before and GT after.
    return {reverseComplementOf(right), reverseComplementOf(left)};
}

// Two bits less the entropy of the column. Frequencies 0.5, 0.5, 0, 0 give 2 - 0.5 - 0.5 = 1 bit,
// and a column of a single base gives the full 2.
double informationContent(const std::array<double, 4>& freq) {
    double content = 2.0;
    // Zero frequencies are skipped because 0 times log2(0) is not a number in floating point,
    // while its limit, which the entropy uses, is 0.
    for (double f : freq)
        if (f > 0.0) content += f * std::log2(f);
    // Rounding can take an even column a hair below zero, which would turn into a negative letter
    // height in the logo.
    return std::max(content, 0.0);
}

// Records by decreasing score, file order among equals; a score that is not a number
// goes last.
std::vector<std::size_t> byScore(const ResultsFile& results) {
    // Indices are sorted instead of records, so the results stay untouched and the caller can walk
    // them in rank order.
    std::vector<std::size_t> order(results.records.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = results.records[a].score;
        const double y = results.records[b].score;
        // Plain x > y is false both ways against NaN, which would make NaN equal to every score
        // and break the ordering std::stable_sort requires. Here a number goes before NaN, NaN
        // never goes before a number, and two NaNs count as equal.
        if (std::isnan(y)) return !std::isnan(x);
        return x > y;
    });
    return order;
}

} // namespace

// A record holds one motif per species, so the species number is part of the name: label "m1" and
// species 2 give "m1_s2". The MEME and JASPAR texts both use it, which lets a motif be matched
// between them.
std::string motifName(const ResultRecord& record, int s) {
    return record.label + "_s" + std::to_string(s);
}

// Labels may be given for fewer species than there are, and the rest go by their number. The
// result is raw text, so each caller escapes it for its own format.
std::string speciesLabel(const ExportSources& sources, int s) {
    if (std::size_t(s) < sources.speciesLabels.size()) return sources.speciesLabels[s];
    return std::to_string(s);
}

// The test is the one by which memeText leaves a motif out, so this list names exactly the motifs
// absent from the MEME text. The two conditions have to change together.
std::vector<std::string> motifsWithoutInstances(const ResultsFile& results) {
    std::vector<std::string> names;
    for (const ResultRecord& record : results.records)
        for (int s = 0; s < results.speciesCount; ++s)
            if (countInstances(record, s).sites == 0) names.push_back(motifName(record, s));
    return names;
}

// The BED lines and the FASTA headers both take their names from here, which is what lets
// coordinates in one be looked up in the other. Escaping each part first leaves a single bare '|'
// as the separator: gene "g1" with neither a sequence name nor a species label gives "g1|0".
std::string referenceName(const std::string& gene, std::size_t g, int s,
                          const ExportSources& sources) {
    return referencePart(sequenceNameOf(gene, g, s, sources)) + "|" +
           referencePart(speciesLabel(sources, s));
}

InstanceCounts reverseComplementCounts(const InstanceCounts& counted) {
    // Starting from a copy carries over the fields that do not depend on the strand, such as the
    // width and the number of sites. The loop reads from the original, since reading from the copy
    // would pick up columns already overwritten.
    InstanceCounts reverse = counted;
    const int w = counted.width;
    for (int j = 0; j < w; ++j) {
        reverse.letters[j] = counted.letters[w - 1 - j];
        for (int b = 0; b < 4; ++b) {
            // Columns run backwards and bases are complemented by 3 - b, which swaps A with T and
            // C with G. At width 8, the A count of column 0 comes from the T count of column 7.
            reverse.counts[j][b] = counted.counts[w - 1 - j][3 - b];
            reverse.freq[j][b] = counted.freq[w - 1 - j][3 - b];
        }
    }
    return reverse;
}

// The background is indexed in the order A, C, G, T. The header sections come first and the motifs
// follow in file order, species by species, without the ranking the report uses.
std::string memeText(const ResultsFile& results, const std::array<double, 4>& background) {
    std::string out = "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n"
                      "Background letter frequencies\n";
    for (int b = 0; b < 4; ++b)
        out += std::string(b ? " " : "") + bases[b] + " " + fixed(background[b], 6);
    out += "\n";
    for (const ResultRecord& record : results.records)
        for (int s = 0; s < results.speciesCount; ++s) {
            const InstanceCounts counted = countInstances(record, s);
            // No instance, no matrix: a motif of nsites= 0 holds no counts to read. The
            // search gives no E-value; E= 0 stands for none, as the MEME suite's converters
            // write it, since some readers (Biopython 1.80) require the field.
            if (counted.sites == 0) continue;
            out += "\nMOTIF " + motifName(record, s) + " " + record.consensus[s] + "\n";
            out += "letter-probability matrix: alength= 4 w= " + std::to_string(record.width) +
                   " nsites= " + std::to_string(counted.sites) + " E= 0\n";
            // One line per motif position with the four bases across. Values are rounded one by
            // one, so a line may miss a sum of 1 slightly: three bases at one third print as
            // 0.333333 each and add up to 0.999999.
            for (int j = 0; j < record.width; ++j) {
                for (int b = 0; b < 4; ++b)
                    out += " " + fixed(counted.freq[j][b], 6);
                out += "\n";
            }
        }
    return out;
}

// The matrix lies the other way round from the MEME one, with a row per base and a column per
// position, and it holds whole counts instead of frequencies. A motif without instances is not
// skipped here, so a caller who wants it left out has to test for that.
std::string jasparText(const ResultRecord& record, int s) {
    const InstanceCounts counted = countInstances(record, s);
    std::string out = ">" + motifName(record, s) + " " + record.consensus[s] + "\n";
    for (int b = 0; b < 4; ++b) {
        out += std::string(1, bases[b]) + "  [";
        for (int j = 0; j < record.width; ++j) {
            // Sixteen characters hold a space, any 32-bit integer with its sign and the closing
            // zero. Counts are padded to three digits to line up, and larger ones just widen their
            // column.
            char count[16];
            std::snprintf(count, sizeof count, " %3d", counted.counts[j][b]);
            out += count;
        }
        out += " ]\n";
    }
    return out;
}

std::string logoSvg(const InstanceCounts& counted, const std::string& title) {
    // Sizes are in pixels, and SVG's y grows downwards, so heights are subtracted from the
    // baseline. The two-bit axis is 120 pixels tall, which puts the baseline at 130 without a
    // title and at 150 with one.
    const double column = 28.0;
    const double bit = 60.0;
    const double left = 46.0;
    const double top = title.empty() ? 10.0 : 30.0;
    const double baseline = top + 2.0 * bit;
    // Wide enough for the title too, which a narrow motif's columns would clip: capitals
    // and digits of 13-pixel sans-serif take up to about 10 pixels, other letters 7.5.
    double titleWidth = 0.0;
    for (char letter : title)
        titleWidth +=
            (letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9') ? 10.0 : 7.5;
    // Eight columns without a title come to 46 + 224 + 10 = 280 pixels. A title starts at the same
    // left edge as the columns, so the longer of the two decides.
    const double width = std::max(left + column * counted.width, left + titleWidth) + 10.0;
    // The 24 pixels below the baseline make room for the position numbers, which are written 16
    // pixels under it.
    const double height = baseline + 24.0;
    const std::string w = fixed(width, 0);
    const std::string h = fixed(height, 0);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"logo\" width=\"" + w +
                      "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
                      "\" font-family=\"sans-serif\" role=\"img\">\n";
    // The title element is written even when no title is drawn, so that the image keeps a name for
    // screen readers and tooltips.
    out += "<title>" + htmlEscaped(title.empty() ? "sequence logo" : title) + "</title>\n";
    out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
    if (!title.empty())
        out += "<text x=\"" + fixed(left, 0) + "\" y=\"18\" font-size=\"13\">" +
               htmlEscaped(title) + "</text>\n";

    // The y axis in bits, 0 to 2.
    const std::string axis = fixed(left - 4.0, 1);
    out += "<g stroke=\"#333333\" stroke-width=\"1\">\n";
    out += "<line x1=\"" + axis + "\" y1=\"" + fixed(top, 1) + "\" x2=\"" + axis + "\" y2=\"" +
           fixed(baseline, 1) + "\"/>\n";
    // This line is drawn one pixel below the baseline so that it does not run through the feet of
    // the letters.
    out += "<line x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(baseline + 1.0, 1) + "\" x2=\"" +
           fixed(left + column * counted.width, 1) + "\" y2=\"" + fixed(baseline + 1.0, 1) +
           "\"/>\n";
    for (int tick = 0; tick <= 4; ++tick) {
        // Ticks stand half a bit, or 30 pixels, apart: without a title, tick 1 lies at 130 - 30 =
        // 100. The label loop below repeats this formula, so the two must stay in step.
        const std::string y = fixed(baseline - tick * bit / 2.0, 1);
        out += "<line x1=\"" + fixed(left - 8.0, 1) + "\" y1=\"" + y + "\" x2=\"" + axis +
               "\" y2=\"" + y + "\"/>\n";
    }
    out += "</g>\n<g font-size=\"11\" fill=\"#333333\">\n";
    const char* const tickLabels[5] = {"0", "0.5", "1", "1.5", "2"};
    // SVG places text by its baseline, so 4 pixels are added to centre the digits on their tick.
    for (int tick = 0; tick <= 4; ++tick)
        out += "<text x=\"" + fixed(left - 10.0, 1) + "\" y=\"" +
               fixed(baseline - tick * bit / 2.0 + 4.0, 1) + "\" text-anchor=\"end\">" +
               tickLabels[tick] + "</text>\n";
    // The translation comes first, so the text turns about its own anchor at the middle of the
    // axis and reads upwards.
    out += "<text transform=\"translate(12 " + fixed(top + bit, 1) +
           ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">bits</text>\n";
    // Positions numbered from 1.
    for (int j = 0; j < counted.width; ++j)
        out += "<text x=\"" + fixed(left + column * (j + 0.5), 1) + "\" y=\"" +
               fixed(baseline + 16.0, 1) + "\" text-anchor=\"middle\">" + std::to_string(j + 1) +
               "</text>\n";
    out += "</g>\n<g class=\"letters\">\n";

    // Each column's letters stacked from the smallest up, the most frequent on top.
    for (int j = 0; j < counted.width; ++j) {
        // The information content sets the height of the whole stack and the frequencies divide
        // it. With A and C at 0.5 each, the column has 1 bit, so both letters are 30 pixels tall
        // and the stack is 60.
        const double content = informationContent(counted.freq[j]);
        int order[4] = {0, 1, 2, 3};
        // A stable sort keeps equally frequent bases in A, C, G, T order, so the same counts
        // always give the same picture.
        std::stable_sort(order, order + 4,
                         [&](int a, int b) { return counted.freq[j][a] < counted.freq[j][b]; });
        double y = baseline;
        for (int b : order) {
            const double letterHeight = counted.freq[j][b] * content * bit;
            // Letters too thin to see are left out. At 0.05 pixels the vertical scale is 0.0005,
            // close to the smallest value that the four printed decimals can express.
            if (letterHeight < 0.05) continue;
            // The glyph outlines start at the top of their box, so y is moved up to the top of the
            // letter before it is drawn. It then serves as the floor for the next letter.
            y -= letterHeight;
            // The letter is shifted by 1 pixel and scaled to 26 of the column's 28, which leaves a
            // gap of 2 pixels between neighbours.
            out += "<path fill=\"" + std::string(baseColours[b]) + "\" fill-rule=\"evenodd\" " +
                   "transform=\"translate(" + fixed(left + column * j + 1.0, 2) + " " +
                   fixed(y, 2) + ") scale(" + fixed((column - 2.0) / 100.0, 4) + " " +
                   fixed(letterHeight / 100.0, 4) + ")\" d=\"" + glyphs[b] + "\"/>\n";
        }
    }
    out += "</g>\n</svg>\n";
    return out;
}

// Writes one row per instance, with coordinates 1-based and inclusive. Sequences may be null: a
// site whose start cannot be worked out keeps its row with "na" for start and end, whereas
// sitesBed drops it.
std::string sitesTsv(const ResultsFile& results, const std::vector<SequenceGene>* sequences,
                     const ExportSources& sources) {
    std::string out = "record\tconsensus\tgene\tspecies\tstart\tend\tstrand\tword\tspecies_name\t"
                      "sequence_name\n";
    for (const ResultRecord& record : results.records)
        for (std::size_t g = 0; g < record.genes.size(); ++g) {
            const ResultGene& gene = record.genes[g];
            for (int s = 0; s < results.speciesCount; ++s) {
                // The word "na" marks a species without an instance in this gene, and its position
                // is not decoded.
                if (gene.words[s] == "na") continue;
                const SiteCoordinates site = siteOf(record, g, s, sequences);
                const std::string start = site.known ? std::to_string(site.start + 1) : "na";
                // The 0-based start plus the width is already the 1-based inclusive end: start 9
                // and width 8 give 10 to 17. The sum is taken in long long so that it cannot
                // overflow an int.
                const std::string end =
                    site.known ? std::to_string((long long)site.start + record.width) : "na";
                out += record.label + "\t" + record.consensus[s] + "\t" + tsvCell(gene.name) +
                       "\t" + std::to_string(s) + "\t" + start + "\t" + end + "\t" +
                       (site.reverse ? "-" : "+") + "\t" + gene.words[s] + "\t" +
                       tsvCell(speciesLabel(sources, s)) + "\t" +
                       tsvCell(sequenceNameOf(gene.name, g, s, sources)) + "\n";
            }
        }
    return out;
}

// Lines are collected first because the output order, by reference and start, differs from the
// order of the records. Coordinates are 0-based with an exclusive end, as BED defines them, so the
// site that sitesTsv gives as 10 to 17 appears here as 9 to 17.
std::string sitesBed(const ResultsFile& results, const std::vector<SequenceGene>* sequences,
                     const ExportSources& sources) {
    struct Line {
        std::string reference;
        long long start;
        long long end;
        std::string name;
        int score;
        char strand;
    };
    std::vector<Line> lines;
    const int c = results.speciesCount;
    for (const ResultRecord& record : results.records)
        for (std::size_t g = 0; g < record.genes.size(); ++g) {
            const ResultGene& gene = record.genes[g];
            // The species are counted in a pass of their own, since every line of the gene carries
            // the final count.
            int carrying = 0;
            for (int s = 0; s < c; ++s)
                carrying += gene.words[s] != "na";
            // The score is the share of species with an instance in this gene, scaled to BED's
            // range of 0 to 1000. Three of four species give 750, and it says nothing about how
            // well the word matches the motif.
            const int score = int(std::lround(1000.0 * carrying / c));
            for (int s = 0; s < c; ++s) {
                if (gene.words[s] == "na") continue;
                const SiteCoordinates site = siteOf(record, g, s, sequences);
                // A BED line must have numeric coordinates, so an instance with an unknown start
                // is left out.
                if (!site.known) continue;
                // One name per motif, whatever the species: the reference species'
                // consensus stands for the record.
                lines.push_back({referenceName(gene.name, g, s, sources), site.start,
                                 (long long)site.start + record.width,
                                 record.label + "_" + record.consensus[0], score,
                                 site.reverse ? '-' : '+'});
            }
        }
    // bedtools and genome browsers want a file sorted by reference, then start.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        // References compare byte by byte, so capitals sort before small letters. Lines with the
        // same reference and interval keep the order of the records.
        if (a.reference != b.reference) return a.reference < b.reference;
        if (a.start != b.start) return a.start < b.start;
        return a.end < b.end;
    });
    std::string out;
    // The track line has to come before the features it describes. The results file's folder is
    // dropped from the description, and useScore asks a genome browser to shade features by their
    // score.
    if (sources.track)
        out += "track name=gestrel description=\"gestrel motifs of " +
               std::string(fs::path(sources.resultsName).filename().string()) + "\" useScore=1\n";
    for (const Line& line : lines)
        out += line.reference + "\t" + std::to_string(line.start) + "\t" +
               std::to_string(line.end) + "\t" + line.name + "\t" + std::to_string(line.score) +
               "\t" + line.strand + "\n";
    return out;
}

// The headers come from referenceName, so the sequences must be in the gene and species order in
// which the BED lines were named.
std::string sequencesFasta(const std::vector<SequenceGene>& sequences,
                           const ExportSources& sources) {
    std::string out;
    // Two genes may share a sequence (through a map); it is written once.
    std::set<std::string> written;
    for (std::size_t g = 0; g < sequences.size(); ++g)
        for (std::size_t s = 0; s < sequences[g].sequences.size(); ++s) {
            const SequenceGene& gene = sequences[g];
            const std::string reference = referenceName(gene.name, g, int(s), sources);
            // insert reports false for a reference already present, so the first sequence under a
            // name is kept and later ones are passed over without being compared.
            if (!written.insert(reference).second) continue;
            out += ">" + reference + "\n";
            const std::string& sequence = gene.sequences[s];
            // Lines hold up to 60 letters, the last one what remains: 130 letters give 60, 60 and
            // 10. An empty sequence leaves its header with no lines below.
            for (std::size_t at = 0; at < sequence.size(); at += 60)
                out += sequence.substr(at, 60) + "\n";
        }
    return out;
}

namespace {

// What the control rows 4 to 10 mean, for the page's table of the run.
const char* const controlRowMeanings[10] = {
    "folder of the input files",
    "sequence file",
    "parameter file",
    "gene limit (the sequence file may hold this number plus one genes)",
    "number of species",
    "smallest motif width",
    "largest motif width",
    "seeds refined and reported",
    "sweeps of the chain per refined seed",
    "1: background from the sequences, else from the parameter file",
};

// Bases shown on each side of a site.
constexpr int flankBases = 10;

// Element ids and the links to them are both built here, so they agree whatever characters the
// label holds: "m1" and "sites" give "m1-sites". The bare label is the id of the motif's own
// section.
std::string anchor(const std::string& label, const std::string& part) {
    return htmlEscaped(label) + "-" + part;
}

} // namespace

// The page is built front to back in one string: head, introduction, ranked summary, a section per
// motif and the table of the run. Text that comes from files passes through htmlEscaped before it
// is joined in, and anything added here has to do the same.
std::string reportHtml(const ResultsFile& results, const std::vector<SequenceGene>* sequences,
                       const ExportSources& sources) {
    const int c = results.speciesCount;
    // The gene count is read from the first record and stands for the whole run. The test for no
    // records keeps that lookup within bounds.
    const std::size_t geneCount = results.records.empty() ? 0 : results.records[0].genes.size();
    // The result is already escaped HTML and must not be escaped again. Unlike speciesLabel it
    // keeps the number beside the label, as in "label (species 0)".
    auto speciesName = [&](int s) {
        return s < int(sources.speciesLabels.size())
                   ? htmlEscaped(sources.speciesLabels[s]) + " (species " + std::to_string(s) + ")"
                   : "species " + std::to_string(s);
    };
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>gestrel motifs: " +
        htmlEscaped(sources.resultsName) +
        "</title>\n<style>\n"
        "body{font-family:sans-serif;color:#1e1e1e;margin:24px;line-height:1.4}\n"
        "h1{font-size:22px;margin:0 0 8px}h2{font-size:18px;margin:0 0 4px}\n"
        ".note{color:#555;font-size:14px;max-width:70em}\n"
        "table{border-collapse:collapse;font-size:13px;margin:8px 0}\n"
        "th,td{padding:2px 8px;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}\n"
        "th{background:#f2f2f2}td.num{text-align:right}\n"
        "caption{text-align:left;font-size:13px;color:#555;padding-bottom:4px}\n"
        ".word{font-family:monospace;font-size:13px}\n"
        ".flank{color:#999}\n"
        ".scroll{overflow-x:auto}table.sites td{white-space:nowrap}\n"
        ".seqname{color:#555;font-size:12px}\n"
        "section.motif{border-top:2px solid #ccc;padding:16px 0;margin-top:16px}\n"
        ".facts{font-size:14px;margin:0 0 8px}\n"
        ".logos{display:flex;flex-wrap:wrap;gap:12px 24px;margin:8px 0}\n"
        "figure{margin:0}figcaption{font-size:13px;color:#333}\n"
        "details.rc summary{font-size:12px;color:#555;cursor:pointer}\n"
        ".none{color:#999}.rev{color:#9a3b00}\n"
        "</style>\n</head>\n<body>\n<h1>gestrel motifs</h1>\n<p class=\"note\">";
    out += std::to_string(results.records.size()) + " motif record" +
           (results.records.size() == 1 ? "" : "s") + " from <span class=\"word\">" +
           htmlEscaped(sources.resultsName) + "</span>";
    if (c > 0) {
        out += ", " + std::to_string(c) + " species (";
        for (int s = 0; s < c; ++s)
            out += std::string(s ? ", " : "") + speciesName(s);
        out += "), " + std::to_string(geneCount) + " genes";
    }
    out += "; written by gestrel-export " + htmlEscaped(sources.version) +
           " (<a href=\"#run\">the run</a>). The score of a motif is the log posterior "
           "probability of the best state gestrel's chain reached for it (natural logarithm; "
           "higher is better): it ranks the motifs of one run against each other, and is "
           "neither a p-value nor an E-value. Logos show the instance frequencies in bits, "
           "each with its reverse complement below it; the background of the MEME file is ";
    // The wording rests on the file name alone, as the background values are not passed in. A
    // caller that names a parameter file here should have given memeText the background from that
    // file.
    out += sources.parametersName.empty() ? std::string("uniform")
                                          : "the root row of <span class=\"word\">" +
                                                htmlEscaped(sources.parametersName) + "</span>";
    out += ". Positions are 1-based and inclusive, counted on each sequence as given (its forward "
           "strand) whichever strand the instance lies on; strand "
           "&minus; marks an instance read on the reverse strand";
    // This sentence goes by the sequence file's name, while the flanks further down go by the
    // sequences pointer. The caller has to set both or neither for the text to match the tables.
    if (sources.sequencesName.empty())
        out += ", whose start needs the sequence lengths (run gestrel-export with --sequences), "
               "so only its window number counted from the end is shown";
    else
        out += "; each instance is shown with up to " + std::to_string(flankBases) +
               " bases on either side, in grey";
    out += ".</p>\n";

    if (results.records.empty()) {
        out += "<p>The results file holds no motif record.</p>\n</body>\n</html>\n";
        return out;
    }

    // One order serves both the summary and the sections, so the motifs appear in the same
    // sequence in each.
    const std::vector<std::size_t> order = byScore(results);
    out += "<table class=\"summary\">\n<caption>The consensus of every species, with its number of "
           "instances in brackets</caption>\n<thead><tr><th>rank</th><th>motif</th><th>score</th>"
           "<th>width</th>";
    for (int s = 0; s < c; ++s)
        out += "<th>" + speciesName(s) + "</th>";
    out += "<th>instances</th></tr></thead>\n<tbody>\n";
    // The rank is simply the place in the order, so motifs with equal scores still get different
    // ranks, the earlier record first.
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const ResultRecord& record = results.records[order[rank]];
        // The score is shown as the text held in the record, not as a number formatted anew. The
        // numeric score serves for sorting.
        out += "<tr><td class=\"num\">" + std::to_string(rank + 1) + "</td><td><a href=\"#" +
               htmlEscaped(record.label) + "\">" + htmlEscaped(record.label) +
               "</a></td><td class=\"num\">" + htmlEscaped(record.scoreText) +
               "</td><td class=\"num\">" + std::to_string(record.width) + "</td>";
        for (int s = 0; s < c; ++s)
            out += "<td><span class=\"word\">" + htmlEscaped(record.consensus[s]) + "</span> (" +
                   std::to_string(countInstances(record, s).sites) + ")</td>";
        out += "<td><a href=\"#" + anchor(record.label, "sites") + "\">sites</a></td></tr>\n";
    }
    out += "</tbody>\n</table>\n";

    for (std::size_t index : order) {
        const ResultRecord& record = results.records[index];
        // Instances are added up over the species, so a gene with an instance in three species
        // counts three times.
        int siteCount = 0;
        for (int s = 0; s < c; ++s)
            siteCount += countInstances(record, s).sites;
        out += "<section class=\"motif\" id=\"" + htmlEscaped(record.label) + "\">\n<h2>" +
               htmlEscaped(record.label) + "</h2>\n<p class=\"facts\">score " +
               htmlEscaped(record.scoreText) + ", width " + std::to_string(record.width) +
               ", consensus";
        for (int s = 0; s < c; ++s)
            out += std::string(s ? "," : "") + " <span class=\"word\">" +
                   htmlEscaped(record.consensus[s]) + "</span>";
        out += "; <a href=\"#" + anchor(record.label, "sites") + "\">its " +
               std::to_string(siteCount) + " instance" + (siteCount == 1 ? "" : "s") +
               "</a></p>\n<div class=\"logos\">\n";
        for (int s = 0; s < c; ++s) {
            const InstanceCounts counted = countInstances(record, s);
            // The logos get no title of their own because the caption names the species, which
            // also saves the 20 pixels a title takes. The reverse complement sits in a details
            // element and stays folded until opened.
            out += "<figure>\n" + logoSvg(counted, "") + "<figcaption>" + speciesName(s) +
                   ": <span class=\"word\">" + htmlEscaped(record.consensus[s]) + "</span>, " +
                   std::to_string(counted.sites) + " instance" + (counted.sites == 1 ? "" : "s") +
                   "</figcaption>\n<details class=\"rc\"><summary>reverse complement "
                   "<span class=\"word\">" +
                   htmlEscaped(reverseComplementOf(record.consensus[s])) + "</span></summary>\n" +
                   logoSvg(reverseComplementCounts(counted), "") + "</details>\n</figure>\n";
        }
        // The header has two rows: the gene cell spans both, and each species spans three columns.
        // The "no instance" cell below spans the same three, so adding a column means changing
        // both spans.
        out += "</div>\n<div class=\"scroll\"><table class=\"sites\" id=\"" +
               anchor(record.label, "sites") + "\">\n<thead><tr><th rowspan=\"2\">gene</th>";
        for (int s = 0; s < c; ++s)
            out += "<th colspan=\"3\">" + speciesName(s) + "</th>";
        out += "</tr>\n<tr>";
        for (int s = 0; s < c; ++s)
            out += "<th>instance</th><th>position</th><th>strand</th>";
        out += "</tr></thead>\n<tbody>\n";
        for (std::size_t g = 0; g < record.genes.size(); ++g) {
            const ResultGene& gene = record.genes[g];
            out += "<tr><td>" + htmlEscaped(gene.name) + "</td>";
            for (int s = 0; s < c; ++s) {
                if (gene.words[s] == "na") {
                    out += "<td class=\"none\" colspan=\"3\">no instance</td>";
                    continue;
                }
                const SiteCoordinates site = siteOf(record, g, s, sequences);
                // A site whose start is unknown has a negative stored position that counts windows
                // from the end, so -3 is shown as window 3 from the end. It is widened before the
                // sign changes, since the lowest int has no positive counterpart.
                const std::string position =
                    site.known ? std::to_string(site.start + 1) + "&ndash;" +
                                     std::to_string((long long)site.start + record.width)
                               : "window " + std::to_string(-(long long)gene.positions[s]) +
                                     " from the end";
                // The word is escaped before the flank spans are put round it, because escaping
                // afterwards would turn the tags into visible text.
                std::string word = htmlEscaped(gene.words[s]);
                if (sequences != nullptr && site.known) {
                    const Flanks flanks =
                        flanksOf((*sequences)[g].sequences[s], site, record.width, flankBases);
                    word = "<span class=\"flank\">" + htmlEscaped(flanks.before) + "</span>" +
                           word + "<span class=\"flank\">" + htmlEscaped(flanks.after) + "</span>";
                }
                const std::string name = sequenceNameOf(gene.name, g, s, sources);
                // The sequence name falls back to the gene name, and that is already in the row's
                // first cell, so it is shown just when it differs.
                if (name != gene.name)
                    word += "<br><span class=\"seqname\">" + htmlEscaped(name) + "</span>";
                // Each branch of the strand test also closes the opening td tag, which is why both
                // pieces contain '>'.
                out += "<td class=\"word\">" + word + "</td><td>" + position + "</td><td" +
                       (site.reverse ? " class=\"rev\">&minus;" : ">+") + "</td>";
            }
            out += "</tr>\n";
        }
        out += "</tbody>\n</table></div>\n</section>\n";
    }

    // Where it all came from.
    out += "<section class=\"run\" id=\"run\">\n<h2>The run</h2>\n<table class=\"run\">\n<tbody>\n";
    // The value goes in as HTML so that it can carry tags, which leaves the escaping to the
    // caller.
    auto fact = [&](const std::string& what, const std::string& value) {
        out += "<tr><th>" + what + "</th><td>" + value + "</td></tr>\n";
    };
    auto fileOrNone = [](const std::string& name, const char* none) {
        return name.empty() ? std::string(none)
                            : "<span class=\"word\">" + htmlEscaped(name) + "</span>";
    };
    fact("results file", fileOrNone(sources.resultsName, ""));
    fact("control file", fileOrNone(sources.controlName, "not found"));
    fact("sequence file", fileOrNone(sources.sequencesName, "none"));
    fact("parameter file", fileOrNone(sources.parametersName, "none (uniform background)"));
    fact("original names", fileOrNone(sources.namesName, "none"));
    for (int s = 0; s < c; ++s)
        fact("species " + std::to_string(s), htmlEscaped(speciesLabel(sources, s)));
    // Rows beyond the ten that have a meaning in the table above are not shown, and a shorter
    // control file gives fewer lines. Rows are numbered from 1, so index 0 is control row 1.
    for (std::size_t row = 0; row < sources.controlRows.size() && row < 10; ++row)
        fact("control row " + std::to_string(row + 1),
             "<span class=\"word\">" + htmlEscaped(sources.controlRows[row]) + "</span> (" +
                 controlRowMeanings[row] + ")");
    fact("program", "gestrel-export " + htmlEscaped(sources.version));
    out += "</tbody>\n</table>\n</section>\n";
    out += "</body>\n</html>\n";
    return out;
}
