// Command-line handling shared by the companion programs: options of the form
// "--name value" or "--name=value", strict number parsing, and the one-line error
// that ends a program with status 1.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

struct OptionValue {
    std::string name; // without the leading "--"
    std::string value;
};

// Prints "program: message" as one line on standard error and exits with status 1.
// Harness builds (GESTREL_FAIL_UNWINDS, see fuzz/) throw ArgumentFailure with the line
// instead, so that one bad input does not end a fuzzer; the programs are never built
// that way.
[[noreturn]] void failArgument(const char* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
#ifdef GESTREL_FAIL_UNWINDS
struct ArgumentFailure {
    std::string line; // "program: message", without the line end
};
#endif

// Ends a program after it printed its help, version or list on standard output: status
// 0, or 1 with "program: cannot write standard output: REASON" when that output could
// not be written (a full disk, /dev/full, a closed pipe), so a script does not take a
// missing text for a written one.
[[noreturn]] void exitAfterOutput(const char* program);

// Splits the arguments into options. Every option takes a value, except "--help" (or
// "-h"), which sets `help` and ends the scan. Unknown options, bare words and options without a
// value end the program through failArgument.
std::vector<OptionValue> splitOptions(int argc, char** argv, const char* program,
                                      std::initializer_list<const char*> known, bool& help);

// The command line of a program that takes files besides its options: the files in
// order, and each option met (a flag with an empty value). "--" ends the options, so
// file names starting with "--" can follow; "-h" or "--help" prints the usage and
// "--version" the program's name and version, both ending the program with status 0.
// A flag takes no value; a valued option takes "--name=value" or the next argument
// unless that starts with "--". Anything else ends the program through failArgument,
// the unknown-option message followed by `unknownHint` (such as " (see --help)").
struct CommandLine {
    std::vector<std::string> files;
    std::vector<OptionValue> options;
};
CommandLine readCommandLine(int argc, char** argv, const char* program, const char* version,
                            void (*printUsage)(), std::initializer_list<const char*> valued,
                            std::initializer_list<const char*> flags, const char* unknownHint = "");

// Whole-text conversions: the text must be a finite number (or a whole integer) with
// nothing before or after it, else the program fails naming the option.
double numberOption(const char* program, const OptionValue& option);
long long integerOption(const char* program, const OptionValue& option);

// integerOption from low to high inclusive, else the program fails naming the bounds.
long long integerInRange(const char* program, const OptionValue& option, long long low,
                         long long high);
// A number from low to high (or 0 with zeroToo); one beyond a double's range or too
// small to keep its digits (1e400, 1e-320) is out of range too, and the message names
// the option and the range.
double numberInRange(const char* program, const OptionValue& option, double low, double high,
                     bool zeroToo = false);

// A comma-separated list of finite numbers, at least one, no empty item.
std::vector<double> numberListOption(const char* program, const OptionValue& option);

// Four base frequencies A,C,G,T, each from 0.000001 to 1, summing to 1 within 1e-6.
std::array<double, 4> backgroundOption(const char* program, const OptionValue& option);

// The branch lengths accepted, in substitutions per site (0 is accepted too).
constexpr double shortestBranch = 0.000001;
constexpr double longestBranch = 1000.0;

// Exactly 2*speciesCount - 2 branch lengths, each 0 or from shortestBranch to
// longestBranch.
std::vector<double> branchLengthsOption(const char* program, const OptionValue& option,
                                        int speciesCount);

// A table cell a spreadsheet would take for a formula (=, +, - or @ first) as
// "'TEXT" in double quotes, inner quotes doubled, so it opens as text; any other as it is.
// Every TSV the companions write passes names from input files through it.
std::string tsvCell(const std::string& text);

// Text made safe inside HTML and its attributes: & < > and " as entities. The HTML
// reports of gestrel-export and gestrel-discover pass every name through it.
std::string htmlEscaped(const std::string& text);

// Input shown in a message, from a file or the command line: at most its first 100
// bytes, then "..." when there is more.
std::string echoed(const std::string& text);
