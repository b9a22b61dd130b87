// Scores predictions against planted sites at the nucleotide level over species 0, the
// measure of the 2005 assessment of motif finders, and counts sites found.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

#include "discovery.h"

namespace {

// strtol stops at the first character it cannot use, so a leftover such as the x of 12x shows up
// as *end not being the terminator. errno has to be cleared first, because strtol sets it on
// overflow but never resets it.
long parseLong(const std::string& text, const std::string& file, int line) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol would return 0 with end at the terminator, just as for
    // a real 0.
    if (text.empty() || *end != '\0' || errno != 0)
        failAt(file, line, "not a whole number: '" + text + "'");
    return value;
}

// A tab-separated table with a header line; '#' lines are comments. Calls `row` with
// the fields and the line number; `columns` are looked up in the header and handed over
// as indices in the same order.
template <typename Row>
void readTable(const std::string& path, const std::vector<std::string>& columns, Row row) {
    std::ifstream in(path);
    if (!in) throw BenchError(path + ": cannot read");
    std::string line;
    std::vector<int> index;
    // Blank lines and comments count too, so the number in a message is the line's place in the
    // file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = splitTabs(line);
        // An empty index means the header has not been seen yet. This relies on callers asking for
        // at least one column.
        if (index.empty()) {
            for (const std::string& column : columns) {
                const auto at = std::find(fields.begin(), fields.end(), column);
                if (at == fields.end()) failAt(path, number, "no column '" + column + "'");
                index.push_back(int(at - fields.begin()));
            }
            continue;
        }
        // The fields are handed over in the order of the requested columns, whatever their order
        // in the file, so callers can use fixed positions.
        std::vector<std::string> picked;
        for (int i : index) {
            if (i >= int(fields.size())) failAt(path, number, "too few fields");
            picked.push_back(fields[i]);
        }
        row(picked, number);
    }
    // A file of comments alone is an error, but a header without rows is valid and simply never
    // calls row, as for a null family's truth.
    if (index.empty()) throw BenchError(path + ": no header line");
}

// Reads five fields in a row from position first: gene, species, start, end, strand. Truth tables
// pass 0, prediction tables pass 1 because the motif comes before them.
SiteRecord siteFrom(const std::vector<std::string>& fields, std::size_t first,
                    const std::string& path, int line) {
    SiteRecord site;
    site.gene = fields[first];
    site.species = int(parseLong(fields[first + 1], path, line));
    site.start = parseLong(fields[first + 2], path, line);
    site.end = parseLong(fields[first + 3], path, line);
    if (fields[first + 4] != "+" && fields[first + 4] != "-")
        failAt(path, line, "strand must be + or -");
    site.strand = fields[first + 4][0];
    if (site.start < 1 || site.end < site.start) failAt(path, line, "start and end out of order");
    return site;
}

// Merged, sorted intervals of one gene.
std::vector<std::pair<long, long>> merged(std::vector<std::pair<long, long>> spans) {
    // Once sorted by start, a span can only touch the last one kept, so a single pass is enough.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<long, long>> out;
    for (const auto& span : spans) {
        // The + 1 also joins neighbours: 5-10 and 11-14 become 5-14. The maximum matters for
        // nested spans, where 8-10 inside 5-20 must not shorten it.
        if (!out.empty() && span.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, span.second);
        else
            out.push_back(span);
    }
    return out;
}

// Both ends are inclusive, so 5-14 counts 10 bases. The spans must be merged first, or shared
// bases would count twice.
long coveredLength(const std::vector<std::pair<long, long>>& spans) {
    long total = 0;
    for (const auto& span : spans)
        total += span.second - span.first + 1;
    return total;
}

// Compares every pair, so neither list needs sorting, but each must be free of overlaps within
// itself or bases would be counted repeatedly.
long intersection(const std::vector<std::pair<long, long>>& a,
                  const std::vector<std::pair<long, long>>& b) {
    long total = 0;
    for (const auto& x : a)
        for (const auto& y : b) {
            const long from = std::max(x.first, y.first), to = std::min(x.second, y.second);
            if (from <= to) total += to - from + 1;
        }
    return total;
}

} // namespace

void failAt(const std::string& file, int line, const std::string& what) {
    throw BenchError(file + ":" + std::to_string(line) + ": " + what);
}

std::vector<std::string> splitTabs(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
        const std::size_t tab = line.find('\t', from);
        // Empty fields are kept, which holds the columns in place: a, tab, tab, b gives three
        // fields. An empty line gives one empty field.
        fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

std::vector<SiteRecord> readTruth(const std::string& path) {
    std::vector<SiteRecord> sites;
    readTable(path, {"gene", "species", "start", "end", "strand"},
              [&](const std::vector<std::string>& fields, int line) {
                  sites.push_back(siteFrom(fields, 0, path, line));
              });
    return sites;
}

Prediction readPrediction(const std::string& folder) {
    Prediction prediction;
    const std::string summary = folder + "/summary.tsv";
    std::vector<std::pair<long, std::pair<std::string, double>>> ranked;
    readTable(summary, {"rank", "motif", "evalue"},
              [&](const std::vector<std::string>& fields, int line) {
                  const long rank = parseLong(fields[0], summary, line);
                  double evalue = -1.0;
                  if (!fields[2].empty() && fields[2] != "na") {
                      char* end = nullptr;
                      evalue = std::strtod(fields[2].c_str(), &end);
                      // Written as a negation so that nan, for which every comparison is false, is
                      // rejected along with negative numbers.
                      if (*end != '\0' || !(evalue >= 0.0))
                          failAt(summary, line, "evalue must be a number of 0 or more, or na");
                  }
                  ranked.push_back({rank, {fields[1], evalue}});
              });
    // Ranks need not be contiguous or unique; the stable sort leaves motifs of equal rank in file
    // order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : ranked) {
        prediction.motifs.push_back(entry.second.first);
        prediction.evalues.push_back(entry.second.second);
    }
    const std::string sitesPath = folder + "/sites.tsv";
    readTable(sitesPath, {"motif", "gene", "species", "start", "end", "strand"},
              [&](const std::vector<std::string>& fields, int line) {
                  SiteRecord site = siteFrom(fields, 1, sitesPath, line);
                  site.motif = fields[0];
                  prediction.sites.push_back(site);
              });
    return prediction;
}

// Counts in two ways: per planted site, to see how many were found, and per gene over merged
// spans, for the nucleotide totals. Strands are ignored, and sites of species other than 0 are
// left out on both sides.
Overlap overlapOf(const std::vector<SiteRecord>& planted, const std::vector<SiteRecord>& sites,
                  const std::string& motif) {
    std::map<std::string, std::vector<std::pair<long, long>>> truthSpans, predictedSpans;
    for (const SiteRecord& site : planted)
        if (site.species == 0) truthSpans[site.gene].push_back({site.start, site.end});
    for (const SiteRecord& site : sites)
        if (site.species == 0 && site.motif == motif)
            predictedSpans[site.gene].push_back({site.start, site.end});
    Overlap overlap;
    for (const SiteRecord& site : planted) {
        if (site.species != 0) continue;
        ++overlap.plantedSites;
        const auto found = predictedSpans.find(site.gene);
        // The site has already been counted as planted, so one in a gene without predictions
        // lowers the sensitivity.
        if (found == predictedSpans.end()) continue;
        const long covered = intersection({{site.start, site.end}}, merged(found->second));
        const long width = site.end - site.start + 1;
        // Multiplying avoids rounding the quarter: a site of width 10 needs 3 covered bases, since
        // 4 * 3 reaches 10 and 4 * 2 does not.
        if (4 * covered >= width) ++overlap.foundSites;
    }
    // The map serves as a set of the genes on either side. A gene with predictions only must still
    // add false positives, and one with planted sites only must add false negatives.
    std::map<std::string, bool> genes;
    for (const auto& entry : truthSpans)
        genes[entry.first] = true;
    for (const auto& entry : predictedSpans)
        genes[entry.first] = true;
    for (const auto& entry : genes) {
        const auto truthAt = truthSpans.find(entry.first);
        const auto predictedAt = predictedSpans.find(entry.first);
        const std::vector<std::pair<long, long>> truth = truthAt == truthSpans.end()
                                                             ? std::vector<std::pair<long, long>>{}
                                                             : merged(truthAt->second);
        const std::vector<std::pair<long, long>> predicted =
            predictedAt == predictedSpans.end() ? std::vector<std::pair<long, long>>{}
                                                : merged(predictedAt->second);
        // With truth 11-20 and prediction 16-30, both is 5, leaving 5 false negatives and 10 false
        // positives, which performanceCoefficient turns into 5 / 20 = 0.25.
        const long both = intersection(truth, predicted);
        overlap.truePositive += both;
        overlap.falseNegative += coveredLength(truth) - both;
        overlap.falsePositive += coveredLength(predicted) - both;
    }
    return overlap;
}

double performanceCoefficient(const Overlap& overlap) {
    const long total = overlap.truePositive + overlap.falseNegative + overlap.falsePositive;
    return total == 0 ? 0.0 : double(overlap.truePositive) / double(total);
}

Score scorePrediction(const std::vector<SiteRecord>& planted, const Prediction& prediction) {
    Score score;
    score.motifs = int(prediction.motifs.size());
    bool anyEvalue = false;
    for (std::size_t r = 0; r < prediction.motifs.size(); ++r) {
        if (prediction.evalues[r] < 0.0) continue;
        anyEvalue = true;
        if (prediction.evalues[r] <= 0.05) ++score.called;
    }
    // Separates a method without E-values (-1) from one that gives them but calls nothing (0). An
    // empty prediction also ends up at -1.
    if (!anyEvalue) score.called = -1;
    if (!prediction.motifs.empty()) score.rank1Evalue = prediction.evalues[0];
    // Motifs are already in rank order from readPrediction, so index 0 is the best-ranked one and
    // at most the first five are compared.
    for (std::size_t r = 0; r < prediction.motifs.size() && r < 5; ++r) {
        const Overlap overlap = overlapOf(planted, prediction.sites, prediction.motifs[r]);
        const double npc = performanceCoefficient(overlap);
        if (r == 0) {
            score.rank1 = npc;
            // A null family has no planted sites, and its sensitivity is set to 0 instead of
            // dividing by zero.
            score.sensitivity =
                overlap.plantedSites ? double(overlap.foundSites) / overlap.plantedSites : 0.0;
        }
        score.bestOfFive = std::max(score.bestOfFive, npc);
    }
    return score;
}
