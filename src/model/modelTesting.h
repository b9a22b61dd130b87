// Seams of the model for tests and benchmarks only; the program never calls them.
#pragma once

// How many threads weigh the windows of one long sequence (0: GESTREL_THREADS, else
// every core) and from how many windows a range is worth a thread of its own. The
// results do not depend on either.
void setWindowThreads(int threads, int minimumWindowsPerThread);

// For tests: when set, sees what every leaf draws from, just before the draw: each
// window's weight divided by the largest ratio, the strand it takes, and the total with
// the no-instance weight.
using LeafWeightsProbe = void (*)(const double* weights, const unsigned char* reverse, int windows,
                                  double total);
void setLeafWeightsProbe(LeafWeightsProbe probe);

// For tests: when set, the leaf update fills its table of every word with the portable
// two-lane vectors even where the processor has AVX2, so that both forms are tested.
void setPortableWordTable(bool portable);
