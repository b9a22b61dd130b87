#include "util/util.h"

#include <cstdarg>
#include <cstdlib>

void failWith(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
#ifdef GESTREL_FAIL_UNWINDS
    throw RunFailure{};
#else
    std::exit(failureStatus);
#endif
}
