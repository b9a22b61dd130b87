// Test seam for the uniform draws. The test executables define rand() themselves, so
// the library's uniformDraw() reaches this file instead of the C library; unless a
// script is loaded every call is forwarded to the real generator, so draw-order tests
// still see the platform's sequence. The production program links none of this.
#pragma once

#include <initializer_list>

// Restarts the real generator from its unseeded state, clears any script and the
// count of calls.
void resetDraws();

// The next calls of rand() return these values (as draws: value * 2147483647,
// rounded), then the real generator goes on.
void scriptDraws(std::initializer_list<double> draws);

// The next calls of rand() return these raw integers.
void scriptRawDraws(std::initializer_list<int> raws);

// Calls of rand() since the last resetDraws().
long drawsTaken();
