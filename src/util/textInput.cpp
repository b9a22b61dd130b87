// Reading tokens from the input files, and the messages that go with them.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "util/util.h"

namespace {

constexpr std::size_t longestEcho = 100;

// Bytes a terminal would act on are shown as '?'.
std::string printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

} // namespace

std::string echoOfInput(const std::string& text) {
    if (text.size() <= longestEcho) return text;
    return text.substr(0, longestEcho) + "...";
}

std::string echoOfPath(const std::string& path) {
    return printable(path.size() <= longestEcho ? path
                                                : "..." + path.substr(path.size() - longestEcho));
}

void failOnFile(const std::string& path, const char* reason, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
    std::fprintf(stderr, "gestrel: %s: %s\n", echoOfPath(path).c_str(), reason);
#ifdef GESTREL_FAIL_UNWINDS
    throw RunFailure{};
#else
    std::exit(failureStatus);
#endif
}

void warnThat(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("gestrel: warning: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void skipByteOrderMark(std::FILE* stream) {
    static const int mark[3] = {0xEF, 0xBB, 0xBF};
    int got[3];
    int n = 0;
    while (n < 3) {
        const int c = std::getc(stream);
        if (c == EOF) break;
        got[n++] = c;
        if (c != mark[n - 1]) break;
    }
    if (n == 3 && got[2] == mark[2]) return;
    // Not a mark: put back what was taken. Only one character is sure to go back, so
    // a longer start is found again by seeking, where the stream allows it.
    if (n > 1 && std::fseek(stream, 0, SEEK_SET) == 0) return;
    for (int i = n - 1; i >= 0; --i)
        std::ungetc(got[i], stream);
}

bool readBoundedToken(std::FILE* stream, std::string& token, std::size_t limit, bool& tooLong) {
    token.clear();
    tooLong = false;
    int c = std::getc(stream);
    while (c != EOF && std::isspace(c))
        c = std::getc(stream);
    if (c == EOF) return false;
    while (c != EOF && !std::isspace(c)) {
        token.push_back(char(c));
        if (token.size() > limit) {
            tooLong = true;
            break;
        }
        c = std::getc(stream);
    }
    if (!tooLong && c != EOF) std::ungetc(c, stream);
    token.resize(std::strlen(token.c_str()));
    return true;
}
