/*
 * Turns a tool's command line into option records and their text into checked numbers, lists and
 * frequencies. One of two parsers walks argv first: splitOptions takes options only,
 * readCommandLine also takes file names, flags, --version and "--". The caller then hands each
 * OptionValue to the reader that fits it, and the numeric readers lean on parseNumber or strtoll.
 * Bad input ends in failArgument, which does not come back, so the code after a failed check
 * relies on the value being good. The last functions prepare text for tables, HTML and messages.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Leaves by a throw or by exit status 1, depending on the build, and never returns. Callers depend
// on that: they use the value right after the check with no error path of their own.
void failArgument(const char* program, const char* format, ...) {
#ifdef GESTREL_FAIL_UNWINDS
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts a longer message to 4095 characters and its terminator, so an overlong
    // argument cannot run past the buffer.
    char message[4096];
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    throw ArgumentFailure{std::string(program) + ": " + message};
#else
    std::fprintf(stderr, "%s: ", program);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::exit(1);
#endif
}

// Flushes before exiting because exit would flush too but ignore a failure: a full disk would then
// still give status 0. ferror also catches a write that failed earlier, before this flush. It ends
// the process in both builds, as it does not go through failArgument.
void exitAfterOutput(const char* program) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                     std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

// Accepts "--name=value" and "--name value", and keeps repeated options in the order given.
// Arguments are checked from left to right, so a mistake before --help is still reported, while
// one after it is not.
std::vector<OptionValue> splitOptions(int argc, char** argv, const char* program,
                                      std::initializer_list<const char*> known, bool& help) {
    std::vector<OptionValue> options;
    help = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            help = true; // whatever follows, the caller prints its usage
            return options;
        }
        if (std::strncmp(argument, "--", 2) != 0)
            failArgument(program, "unexpected argument '%s' (options start with --)", argument);
        OptionValue option;
        // The first '=' splits the argument, so a value may hold more of them: "--x=a=b" gives the
        // name "x" and the value "a=b".
        const char* equals = std::strchr(argument, '=');
        option.name = equals ? std::string(argument + 2, equals) : std::string(argument + 2);
        bool isKnown = false;
        for (const char* name : known)
            if (option.name == name) isKnown = true;
        if (!isKnown) failArgument(program, "unknown option '--%s'", option.name.c_str());
        if (equals) {
            option.value = equals + 1;
        } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
            // Only a following "--" stops the next argument from being the value, so "-5" is taken
            // as a number. A value that itself starts with "--" has to be joined with '='.
            option.value = argv[++i];
        }
        // Catches "--name=", an option at the end of the line and one followed by another option,
        // all of which leave the value empty.
        if (option.value.empty())
            failArgument(program, "option --%s needs a value", option.name.c_str());
        options.push_back(option);
    }
    return options;
}

namespace {

// strtod accepts leading blanks, "inf" and "nan"; none of them is a usable number here.
// A number beyond the range of a double (1e400, 1e-400) or too small to keep its digits
// (1e-320) gives `outOfRange` instead, so the caller can name the range it accepts.
bool parseNumber(const std::string& text, double& value, bool* outOfRange = nullptr) {
    if (outOfRange) *outOfRange = false;
    // The empty test is needed because strtod converts nothing there and leaves `end` on the
    // terminator, which would pass the check below as 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtod sets errno only on trouble, so an old ERANGE would otherwise be taken for this
    // number's.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // An overflow such as 1e400 is infinite with ERANGE set and goes on to the range test; a
    // written "inf" leaves errno at 0 and is refused here. Trailing text, as in "12x", leaves
    // `end` before the terminator.
    if (*end != '\0' || std::isnan(value) || (std::isinf(value) && errno != ERANGE)) return false;
    // isnormal finds subnormal results even where strtod does not set ERANGE for them. Zero is not
    // normal either, so it is exempted to let a plain "0" through.
    if (errno == ERANGE || (value != 0.0 && !std::isnormal(value))) {
        // A caller that passes no flag gets such a number refused like any other unreadable text.
        if (!outOfRange) return false;
        *outOfRange = true;
    }
    return true;
}

// Input shown in a message: at most 100 bytes of it.
std::string shown(const std::string& text) {
    return text.size() <= 100 ? text : text.substr(0, 100) + "...";
}

} // namespace

// Both ends of the range are allowed. `zeroToo` adds the single value 0 outside it: with 0.001 to
// 10, 0 passes but 0.0005 fails.
double numberInRange(const char* program, const OptionValue& option, double low, double high,
                     bool zeroToo) {
    double value = 0.0;
    bool outOfRange = false;
    if (!parseNumber(option.value, value, &outOfRange))
        failArgument(program, "--%s: '%s' is not a number", option.name.c_str(),
                     shown(option.value).c_str());
    // The flag is tested before the value because 1e-400 may read as 0, which `zeroToo` would
    // otherwise accept.
    if (outOfRange || !((value >= low && value <= high) || (zeroToo && value == 0.0)))
        failArgument(program, "--%s must be %sfrom %g to %g (got %s)", option.name.c_str(),
                     zeroToo ? "0 or " : "", low, high, shown(option.value).c_str());
    return value;
}

// File names and options may be mixed in any order. --help and --version end the program as soon
// as they are met, so only mistakes to their left are reported.
CommandLine readCommandLine(int argc, char** argv, const char* program, const char* version,
                            void (*printUsage)(), std::initializer_list<const char*> valued,
                            std::initializer_list<const char*> flags, const char* unknownHint) {
    const auto isIn = [](std::initializer_list<const char*> names, const std::string& name) {
        for (const char* candidate : names)
            if (name == candidate) return true;
        return false;
    };
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // After "--" even "--help" is a file name, hence the test of `optionsEnded` first.
        if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            printUsage();
            exitAfterOutput(program);
        }
        // rfind from position 0 can match only at the start, so this asks whether the argument
        // begins with "--". Words with a single dash, such as "-", count as files.
        if (optionsEnded || argument.rfind("--", 0) != 0) {
            line.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", program, version);
            exitAfterOutput(program);
        }
        const std::size_t equals = argument.find('=');
        OptionValue option;
        // For "--width=8" the '=' is at index 7, so 5 characters from index 2 give "width".
        option.name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        // Flags are looked up before valued options and never consume the next argument; their
        // stored value stays empty.
        if (isIn(flags, option.name)) {
            if (equals != std::string::npos)
                failArgument(program, "option --%s takes no value", option.name.c_str());
            line.options.push_back(option);
            continue;
        }
        if (!isIn(valued, option.name))
            failArgument(program, "unknown option '--%s'%s", option.name.c_str(), unknownHint);
        if (equals != std::string::npos)
            option.value = argument.substr(equals + 1);
        else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
            option.value = argv[++i];
        if (option.value.empty())
            failArgument(program, "option --%s needs a value", option.name.c_str());
        line.options.push_back(option);
    }
    return line;
}

// Sets no range of its own. Without the out-of-range flag, 1e400 is reported as not a number.
double numberOption(const char* program, const OptionValue& option) {
    double value = 0.0;
    if (!parseNumber(option.value, value))
        failArgument(program, "--%s: '%s' is not a number", option.name.c_str(),
                     shown(option.value).c_str());
    return value;
}

// Base 10 stops at the first other character, so "1e3" and "0x10" are refused. A number too large
// for long long sets errno and gets the same message.
long long integerOption(const char* program, const OptionValue& option) {
    const std::string& text = option.value;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || errno != 0 ||
        *end != '\0')
        failArgument(program, "--%s: '%s' is not a whole number", option.name.c_str(),
                     shown(text).c_str());
    return value;
}

long long integerInRange(const char* program, const OptionValue& option, long long low,
                         long long high) {
    const long long value = integerOption(program, option);
    if (value < low || value > high)
        failArgument(program, "--%s must be from %lld to %lld (got %lld)", option.name.c_str(), low,
                     high, value);
    return value;
}

// Returns at least one value, in the order written. Blanks after a comma are refused, since
// parseNumber takes no leading blank.
std::vector<double> numberListOption(const char* program, const OptionValue& option) {
    std::vector<double> values;
    const std::string& text = option.value;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        // For "1," the second round starts at index 2, the text's length, where substr still gives
        // an empty string; the trailing comma is thus reported as an empty item.
        const std::string item =
            text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        double value = 0.0;
        if (item.empty())
            failArgument(program, "--%s: empty item in '%s'", option.name.c_str(),
                         shown(text).c_str());
        // Handing over the flag makes parseNumber return 1e400 as infinity instead of refusing it
        // as not a number.
        bool outOfRange = false;
        if (!parseNumber(item, value, &outOfRange))
            failArgument(program, "--%s: '%s' is not a number", option.name.c_str(),
                         shown(item).c_str());
        // A value beyond a double's range (infinite or too small to keep its digits) is
        // kept as it reads; no range a caller accepts holds it.
        values.push_back(value);
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return values;
}

std::array<double, 4> backgroundOption(const char* program, const OptionValue& option) {
    const std::vector<double> values = numberListOption(program, option);
    if (values.size() != 4)
        failArgument(program, "--background needs 4 frequencies A,C,G,T (got %zu)", values.size());
    std::array<double, 4> background{};
    double sum = 0.0;
    for (int b = 0; b < 4; ++b) {
        // A zero frequency would leave the substitution models undefined (they divide
        // by purine and pyrimidine totals) and a base that can never occur.
        if (values[b] <= 0.0)
            failArgument(program, "--background: every frequency must be greater than 0 (got %g)",
                         values[b]);
        // The file prints six decimals: a smaller frequency would read as 0 there.
        if (values[b] < 0.000001 || values[b] > 1.0)
            failArgument(program,
                         "--background: every frequency must be from 0.000001 to 1 (got %g)",
                         values[b]);
        background[b] = values[b];
        sum += values[b];
    }
    // Allows for decimal rounding only: a sum of 0.9999 is refused. The frequencies are returned
    // as given, not rescaled, so their sum may still be off by up to a millionth.
    if (std::fabs(sum - 1.0) > 1e-6)
        failArgument(program, "--background: frequencies must sum to 1 (they sum to %.6f)", sum);
    return background;
}

std::vector<double> branchLengthsOption(const char* program, const OptionValue& option,
                                        int speciesCount) {
    const std::vector<double> lengths = numberListOption(program, option);
    // A rooted tree that forks in two at each inner node has 2n - 2 branches for n species: 5
    // species need 8 lengths. `speciesCount` must be at least 1, or the unsigned conversion wraps
    // to a huge count.
    const std::size_t wanted = std::size_t(2 * speciesCount - 2);
    if (lengths.size() != wanted)
        failArgument(program, "--branch-lengths needs %zu values for %d species (got %zu)", wanted,
                     speciesCount, lengths.size());
    for (double length : lengths) {
        if (length < 0.0)
            failArgument(program, "--branch-lengths: lengths must not be negative (got %g)",
                         length);
        // Below a millionth every printed value is that of a zero length; above 1000
        // substitutions per site every base is long forgotten, and far above it the
        // matrices' exponentials lose their meaning.
        if (length != 0.0 && !(length >= shortestBranch && length <= longestBranch))
            failArgument(program,
                         "--branch-lengths: each length must be 0 or from %g to %g (got %.3g)",
                         shortestBranch, longestBranch, length);
    }
    return lengths;
}

// Spreadsheet programs may read a cell starting with one of these four characters as a formula.
// The apostrophe makes it text, and the surrounding quotes require inner ones to be doubled: -3"x
// becomes "'-3""x".
std::string tsvCell(const std::string& text) {
    if (text.empty() || (text[0] != '=' && text[0] != '+' && text[0] != '-' && text[0] != '@'))
        return text;
    std::string out = "\"'";
    for (char letter : text)
        out += letter == '"' ? std::string("\"\"") : std::string(1, letter);
    return out + "\"";
}

// One pass over the input, so the '&' of an entity just written is not escaped again. Apostrophes
// stay as they are, so an attribute holding the result must use double quotes.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char letter : text)
        switch (letter) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += letter;
        }
    return out;
}

// Gives other files the same 100-byte limit that the messages here use.
std::string echoed(const std::string& text) { return shown(text); }
