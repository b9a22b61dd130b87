// gestrel-discover's library: gene families read from one FASTA file per species, the
// searches that propose candidate motifs (runs of the gestrel program, a word searcher
// of our own, peer finders), the conserved-hit statistic that scores every candidate
// against control families, the merging of copies of one motif, E-values from the
// shipped calibration, and the files of the output folder.
//
// Coordinates inside are 0-based on the forward strand of the sequence as gestrel sees
// it (after trimming); only the output files turn them into each FASTA file's own frame.
#pragma once

#include <math.h> // lgamma_r (POSIX), which <cmath> need not declare

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "motif.h"
#include "orthologs.h"
#include "util/baseCodes.h"

// A=0, C=1, G=2, T=3; -1 for every other letter (lower case and N are masked), so the
// searches can test a window's letters with one sign check.
inline int baseCode(char letter) {
    const int code = encode(letter);
    return code < 4 ? code : -1;
}

// log Gamma(x), the value std::lgamma gives, without the write to the global signgam
// that std::lgamma makes, which is a data race when several threads score at once.
inline double logGamma(double x) {
    int sign;
    return lgamma_r(x, &sign);
}

// ---- Gene families (family.cpp) ----

// The input as the searches see it: per gene and species the kept sequence, its name in
// that species' FASTA file and where the kept part starts in it.
struct Family {
    int speciesCount = 0;
    std::vector<std::string> fastaPaths;           // per species
    std::vector<std::string> geneNames;            // species-0 sequence names
    std::vector<std::vector<std::string>> seqs;    // [g][s], trimmed as gestrel sees them
    std::vector<std::vector<std::string>> names;   // [g][s], name in species s's file
    std::vector<std::vector<std::size_t>> offsets; // [g][s], kept part's 0-based start
    std::vector<std::vector<std::size_t>> lengths; // [g][s], whole sequence in the file
    bool geneAtStart = false; // sequences start at the gene instead of ending at it
};

// Base frequencies A C G T of the upper-case bases of every sequence (lower case and
// other letters are masked, as gestrel treats them), with one pseudo-count each.
Column baseComposition(const Family& family);

// Pairs of genes (g < h) whose species-0 sequences share a stretch of sharedStretch
// bases on either strand, not counting repeats of a few letters: repeated or
// overlapping sequence, which every per-gene null takes for independent evidence.
constexpr int sharedStretch = 32;
std::vector<std::pair<int, int>> genesSharingSequence(const Family& family);

// Turns into lower case (masked) the species-0 bases of every stretch of sharedStretch
// bases (either strand, simple repeats left alone) that an earlier gene already holds,
// so that a shared promoter or repeat is counted once instead of looking like a motif in
// every gene that carries it. Returns the number of bases masked.
std::size_t maskSharedStretches(Family& family);

// The share of species s's words of identicalWord bases (unmasked) that recur in the
// same gene of species t, over every gene: near 1 when the two files are one species
// given twice, or species too close for a substitution to tell a motif from background.
constexpr int identicalWord = 24;
double sharedWordShare(const Family& family, int s, int t);

// A family of background genes from one FASTA file per species: the species-0 records in
// file order that every species has under the same name, leaving out the names of
// `input`'s genes (its own promoters would be their own null) and empty sequences, kept
// as the input's (the files read as the input's were; the last trimTo bases when trimTo >
// 0, the first with trimFromStart). At most `most` genes, taken evenly through the file.
Family backgroundFamily(const std::vector<FastaFile>& fastas, const Family& input, long long trimTo,
                        bool trimFromStart, std::size_t most);

// The genes as gestrel's sequence file: ">g00001" (numbered in file order, so no name
// limit applies), one line per species, then "$$$".
std::string sequenceFileText(const Family& family);
// gestrel-prepare's names.txt for that file: each numbered gene's own name in every
// species, and the species named after their FASTA files, which gestrel-export shows.
std::string namesFileText(const Family& family);

// A gestrel parameter file as numbers: node backgrounds, then the motif and background
// substitution matrices of every branch (16 each, branch k-1 leads to node k).
struct TreeParameters {
    int speciesCount = 0;
    std::vector<double> values;
};
// Reads the numbers of a checked parameter file.
TreeParameters parseParameters(const std::string& text, int speciesCount);
// The parent node of tree node k (k >= 1) in gestrel's ladder tree.
int parentNode(int k, int speciesCount);
// The background substitution matrix of the branch into node k.
const double* backgroundMatrix(const TreeParameters& tree, int k);

// ---- Control families (control.cpp) ----

// A family of the same shape without a shared motif: per gene one ancestral sequence
// drawn from an order-3 Markov chain fitted to the species-0 sequences, evolved down the
// tree with the parameter file's background matrices, each species then keeping as many
// bases as its real sequence. The same seed gives the same family.
Family controlFamily(const Family& family, const TreeParameters& tree, std::uint64_t seed);

// The input made motif-free three ways that keep its composition (both strands
// counted), its masking and the conservation between species at every position,
// whatever tree the parameters claim: every sequence read backwards (not complemented),
// with A and T swapped, and with C and G swapped. A motif reads as another word in each,
// a conserved background word stays one; one motif that reads alike backwards (TGAC..CAGT)
// still differs in the other two. Nulls for the input that no model has to fit.
std::vector<Family> matchedNulls(const Family& family);
// A sequence turned as matched null `null` (0, 1, 2 in matchedNulls' order) turns it.
void turnAsMatchedNull(std::string& sequence, int null);

// ---- Candidates (candidate.cpp) ----

// One window of a motif in one sequence: 0-based start on the forward strand of the
// kept sequence; `reverse` when the motif reads on the reverse strand there.
struct Site {
    int gene = 0;
    int species = 0;
    int start = 0;
    bool reverse = false;
    double score = 0.0; // log-odds in bits
};

// A proposed motif and what scoring found for it.
struct Candidate {
    std::string source; // the kind of search, for the per-source calibration
    std::string origin; // where it came from: "runs/w6-12 motif3", "glam2 species0 #2"
    std::vector<Column> columns;
    // The words behind the matrix, per gene (species 0 only for gestrel's records), read
    // in the motif's orientation; leave-one-gene-out scoring removes a gene's own words.
    std::vector<std::pair<int, std::string>> words;

    bool lowComplexity = false;
    double statistic = 0.0; // -log10 of the conserved-hit enrichment p-value
    double z = 0.0;         // the statistic standardised for its source
    double evalue = 0.0;
    double threshold = 0.0;           // log-odds a conserved hit reaches
    int genesWithHits = 0;            // genes with a conserved hit
    std::vector<Site> hits;           // best window per species in those genes
    std::vector<std::size_t> members; // merged candidates (indices), the representative first
};

// Probabilities from counts of words with one pseudo-count spread by the background.
std::vector<Column> columnsFromWords(const std::vector<std::pair<int, std::string>>& words,
                                     int width, const Column& background);

// The records of one gestrel results file as candidates: each record's species-0 words
// (as they read on their strand) make its matrix. Returns false with `problem` set when
// the file cannot be read as results of this family.
bool candidatesFromResults(const std::string& resultsText, const Family& family,
                           const std::string& source, const std::string& originPrefix,
                           std::vector<Candidate>& candidates, std::string& problem);

// ---- A searcher of our own (search.cpp) ----

// What hexamer seeds miss: words of eight bases and spaced dyads (two three-base words
// with a gap of 0 to 15) found in species 0 and another species of more genes than in
// the control families, each extended by a conservation-aware EM over every species (a
// gene's sites count only where species 0 and another species agree), grown past an end
// column of 1 bit or more (up to 20 columns) and trimmed to the columns that carry
// information. Low-complexity seeds are skipped. Each seed is
// extended alone, `threads` at a time; results do not depend on the thread count.
std::vector<Candidate> searchConservedWords(const Family& family,
                                            const std::vector<Family>& controls,
                                            const Column& background, int seedsPerKind,
                                            int threads);

// Refinement: each start's matrix, two background columns added on either side,
// re-estimated by the same conservation-aware EM over every gene and species and
// trimmed to its informative columns. The refined candidates have source "refined-"
// followed by their start's source and name their origin; starts that keep sites in fewer than
// three genes give none.
std::vector<Candidate> refineCandidates(const std::vector<const Candidate*>& starts,
                                        const Family& family, const Family& control,
                                        const Column& background, int threads);

// ---- Peer finders (peers.cpp) ----

// The sequences for glam2: species 0 alone, or every species (`pooled`), named
// g00001_s0, g00001_s1, ...; masked letters become N.
std::string glam2Input(const Family& family, bool pooled);
// The alignments of a glam2 output file as candidates: the aligned columns (insertions
// left out, deletions adding nothing) of every aligned sequence, in the motif's
// orientation. False with `problem` set when the file is not glam2 output.
bool candidatesFromGlam2(const std::string& text, const Family& family, const std::string& source,
                         const std::string& originPrefix, std::vector<Candidate>& candidates,
                         std::string& problem);

// ---- Scoring (score.cpp) ----

// Log-odds in bits, j * 4 + b.
std::vector<double> logOddsTable(const std::vector<Column>& columns, const Column& background);
// The best window of a sequence on either strand; windows touching a masked letter are
// skipped. False when the sequence has no window.
bool bestWindow(const std::vector<double>& table, int width, const std::string& sequence,
                Site& site);

// Consensus of high DUST score, or columns almost all A or T: repeats and A/T stretches
// that are conserved everywhere and would be called in every family.
bool isLowComplexity(const std::vector<Column>& columns);
// A word of which 85 % of the letters repeat the letter one, two or three places before.
bool isRepeatWord(const std::string& word);
// A word of which 60 % of the letters lie in runs of three or more A or T.
bool isRunWord(const std::string& word);
// Half or more of the candidate's conserved hits read as repeat or A/T run words: what makes a
// background word win, judged on the sites rather than on a leaning consensus.
bool hasRepetitiveSites(const Candidate& candidate, const Family& family);

// Fills statistic, threshold, genesWithHits and hits. A gene's conserved score is the
// lower of its best species-0 window and its best window in any other species; the
// statistic is the best -log10 binomial tail of genes above a threshold, over thresholds
// at fixed upper quantiles of the controls' conserved scores. With `matched` (the input
// made motif-free, matchedNulls) the statistic is the lower of that against the
// controls and that against the matched families pooled, leaving out each matched
// family under whose transform most of the candidate's hits stay hits (GGGGCGGGG under
// all three): it holds the motif itself.
void scoreCandidate(Candidate& candidate, const Family& family, const std::vector<Family>& controls,
                    const Column& background, const std::vector<Family>* matched = nullptr);

// ---- Merging (merge.cpp) ----

// The best column-correlation similarity of two matrices over either strand and every
// shift, from -1 to 1, times the square root of the share of the less informative
// matrix's information that the overlap holds (at least 60 % of it), so that a half-site
// matches its palindrome or dyad in full.
double matrixSimilarity(const std::vector<Column>& a, const std::vector<Column>& b);
// Share of the smaller hit set whose windows overlap a window of the other.
double sharedSites(const Candidate& a, const Candidate& b, int widthA, int widthB);

// Orders candidates by E-value (ties by statistic) and merges copies of the same motif
// (either strand, shifted, or sharing most sites with a matrix somewhat alike) into the
// best one; returns the representatives' indices in rank order, each with its members
// listed.
std::vector<std::size_t> mergeCandidates(std::vector<Candidate>& candidates);

// ---- Significance (significance.cpp) ----

// Standardises each candidate's statistic for its source and gives it an E-value from
// the preset's calibration table, scaled by the number of candidates tested against the
// number the calibration runs had.
void assignEvalues(std::vector<Candidate>& candidates, const std::string& preset);

// ---- Output (output.cpp) ----

// Motifs at or below this E-value are reported as found; the others are as good as what
// data without a shared motif gives.
constexpr double foundEvalue = 0.05;
// Known motifs gestrel-compare matches at or below this E-value are named in the report;
// weaker resemblances stay in summary.tsv only.
constexpr double knownMatchEvalue = 0.05;
// Added to every column of a reported matrix, shared out as the background is.
constexpr double sitePseudocount = 1.0;

struct DiscoveredMotif {
    std::string id; // "motif1" in rank order
    const Candidate* best = nullptr;
    std::vector<const Candidate*> members; // besides the best
    // The motif as every output file gives it (matrix, counts, logos, consensus): the
    // words of the sites sites.tsv lists, read in the motif's orientation; fillSiteMatrix
    // sets them.
    std::vector<std::string> siteWords;
    std::vector<Column> columns; // siteWords counted, plus sitePseudocount per column
    // The best known matches (--known), best first: "ID NAME" and its E-value.
    std::vector<std::pair<std::string, double>> known;
};

// The motif's site words and matrix from its best candidate's hits. A motif without a
// hit (none passed the threshold) keeps the words and matrix of its candidate.
void fillSiteMatrix(DiscoveredMotif& motif, const Family& family, const Column& background);

struct RunDescription {
    std::string name;     // folder under runs/
    std::string settings; // in words
    std::string command;  // how to repeat it
    double seconds = 0.0;
    std::size_t records = 0;
};

struct Provenance {
    std::string commandLine;
    std::string version;
    std::string outFolder = "DIR"; // --out as given, for the commands the report suggests
    std::string preset;
    std::vector<std::string> known; // --known as given
    std::vector<RunDescription> runs;
    std::vector<std::string> notes; // members missing and the like
    // Why no motif may be called whatever its E-value (species given twice), or empty.
    std::string noCall;
};

// Each motif's three best matches among known motifs (gestrel-compare's alignment and
// E-values, of the reported matrix), best first; matches with an E-value above 10 are
// left out.
void matchKnownMotifs(std::vector<DiscoveredMotif>& motifs, const std::vector<Motif>& known);

std::string summaryTsv(const std::vector<DiscoveredMotif>& motifs);
// Sites in each FASTA file's own frame: 1-based inclusive forward-strand coordinates.
std::string sitesTsv(const std::vector<DiscoveredMotif>& motifs, const Family& family);
// BED6, one track per species, sorted by sequence name and start within it.
std::string sitesBed(const std::vector<DiscoveredMotif>& motifs, const Family& family);
std::string memeText(const std::vector<DiscoveredMotif>& motifs, const Column& background);
std::string jasparText(const DiscoveredMotif& motif);
// The logo of the reported matrix, the reverse complement when `reverse`.
std::string motifLogo(const DiscoveredMotif& motif, bool reverse);
// Where the motif files go inside the output folder: motifs/motif1.jaspar, ...
constexpr const char* motifFolderName = "motifs";
std::string reportHtml(const std::vector<DiscoveredMotif>& motifs, const Family& family,
                       const Provenance& provenance);

// The word a site reads in the motif's orientation.
std::string siteWord(const Site& site, int width, const Family& family);
// 1-based inclusive forward coordinates of a site in its FASTA sequence.
void siteInFasta(const Site& site, int width, const Family& family, std::size_t& first,
                 std::size_t& last);

// ---- Runs of other programs (runs.cpp) ----

// One run of the gestrel program: control rows 6 to 10 and its parameter file.
struct RunPlan {
    std::string name; // folder under runs/
    int minWidth = 5;
    int maxWidth = 12;
    int seeds = 10;
    int sweeps = 100;
    int backgroundFromSequences = 1;
    std::string parametersName; // file name inside the run folder
    std::string parametersText;
};

// The settings of a preset: how many gestrel runs of which widths, how many seeds and
// sweeps, and how many control families score the candidates.
struct Preset {
    std::vector<RunPlan> runs; // parameters not yet filled in
    int controls = 4;
    int searchSeeds = 15; // per kind of seed of our own searcher
    int refined = 8;      // best motifs refined after the first ranking
    int rounds = 1;       // searches, each after masking the best motif's sites
    bool glam2 = true;
    bool glam2Wide = true; // a third glam2 member, pooled, started at 20 columns
    int glam2Alignments = 10;
    int glam2Iterations = 2000;
};
// False for an unknown name.
bool presetNamed(const std::string& name, Preset& preset);

// gestrel's control file for a run of `genes` genes of `species` species.
std::string controlFileText(const RunPlan& run, std::size_t genes, int species);
// "widths 6-12, 20 seeds x 300 sweeps, background from the sequences, params.txt"
std::string runSettingsText(const RunPlan& run);

// A program run as a child process in a folder, its standard output and error kept.
struct ChildJob {
    std::string name;
    std::vector<std::string> arguments; // program first
    std::string folder;                 // working folder
    std::string outPath, errPath;       // relative to the folder, created anew
    double timeLimit = 0.0;             // seconds before it is killed; 0: none
    long long fileLimit = 0;            // largest file it may write, in bytes; 0: any
    int threads = 1;                    // cores it may use (GESTREL_THREADS), of `parallel`
    int status = -1;                    // exit status; -1: did not start or was killed
    int signal = 0;                     // the signal that ended it
    bool timedOut = false;              // killed at its time limit
    int startError = 0;                 // errno when it could not be started
    double seconds = 0.0;
};
// Runs the jobs in order, as many at a time as their threads add up to at most
// `parallel` (a job asking more than `parallel` gets `parallel`), each with
// GESTREL_THREADS set to its threads so the runs side by side do not spread over more
// cores than they were given. `progress` is
// called after each job ends with the number done. Each child leads a process group of
// its own, which is ended when this process gets SIGINT, SIGTERM or SIGHUP (the signal
// then ends this process too), and gets SIGKILL when this thread dies unannounced.
void runJobs(std::vector<ChildJob>& jobs, int parallel, void (*progress)(std::size_t done, void*),
             void* context);
// How a job ended, in words: "exit status 2", "killed by signal 9 (Killed)", "stopped at
// its time limit of 60 s", "could not be started: No such file or directory".
std::string jobEnding(const ChildJob& job);
// Said of a child that failed without a word: its output files are in `folder`, so on a
// full file system its message was lost too; then ", and the file system of FOLDER is
// full (No space left on device)", else "".
std::string fullFolderNote(const std::string& folder);
// The last non-empty line of a child's output, fit to be shown: control bytes (terminal
// escapes among them) written as \xHH, at most 200 bytes.
std::string lastLineShown(const std::string& text);

// This program's own file, through /proc/self/exe (a program started from PATH has
// only its name in argv[0]); argv[0] made absolute where /proc is missing.
std::string executablePath(const char* argv0);

// A companion program by absolute path: beside `self` (this program's absolute path),
// in the build tree's top folder, or on PATH. Empty when none is found.
std::string findProgram(const std::string& name, const std::string& self);

// ---- A whole discovery (discovery.cpp) ----

// What one discovery is asked to do, as gestrel-discover's options say it.
struct DiscoverSettings {
    std::string out; // DIR; written as DIR.partial and renamed when complete
    std::string params;
    std::vector<double> branchLengths; // instead of params: 2C-2 branch lengths
    std::string map;
    std::string preset = "default";
    int threads = 0; // cores: programs side by side, spare ones to gestrel; 0: every usable core
    int rounds = 0;  // 0: the preset's
    long long trimTo = 0;
    bool trimFromStart = false;
    bool uppercase = false;
    std::vector<std::string> files; // one FASTA file per species
    std::vector<std::string> known; // files or bundled collection names
    // Promoters of other genes, one FASTA file per species: the null candidates are
    // scored against instead of the model control families.
    std::vector<std::string> backgroundGenes;
    std::string gestrel;         // the gestrel program, when not the one found
    double peerSeconds = 3600.0; // time limit of each peer finder's run (glam2)
    bool stripGaps = false;      // drop the gaps '-' and '.' of aligned FASTA
    std::string self;            // this program's path, to find its companions
    std::string commandLine;     // as log.txt and the report repeat it
};

struct DiscoverResult {
    int status = 0;      // the exit status
    std::string message; // what ended a failed run
    std::string folder;
    std::size_t motifs = 0; // reported
    double bestEvalue = 0.0;
};

// Runs a whole discovery into settings.out, saying what it does on standard error. A
// problem of the run (the output folder, a failed gestrel run, a file that cannot be
// written) prints one line and returns status 1 with its message, a failed run's folder
// kept in DIR.partial; bad input files end the program there, through the shared readers.
DiscoverResult runDiscovery(const DiscoverSettings& settings);
