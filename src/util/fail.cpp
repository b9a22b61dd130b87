/*
 * Ends a run with a message on standard output, unless the calling thread has chosen
 * std::bad_alloc for its failed allocations.
 */
#include "util/util.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

namespace {
// Per thread, so one thread's choice leaves the others failing with the message.
thread_local bool allocationFailureThrows = false;
}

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

void failOnAllocation(const char* message) {
    if (allocationFailureThrows) throw std::bad_alloc();
    failWith("%s", message);
}

void setAllocationFailureThrows(bool throws) { allocationFailureThrows = throws; }
