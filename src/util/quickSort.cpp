/*
 * Sorts by recursive partitioning, applying every exchange of keys to companion as well so that
 * pairs stay together.
 */
#include "util/util.h"

int partition(double* keys, int* companion, int lo, int hi) {
    const double pivot = keys[lo];
    double key = keys[lo];
    keys[lo] = keys[hi];
    keys[hi] = key;
    int item = companion[lo];
    companion[lo] = companion[hi];
    companion[hi] = item;
    int i = lo - 1;
    int j = hi + 1;
    while (i < j) {
        do
            --j;
        while (keys[j] > pivot);
        do
            ++i;
        while (pivot > keys[i]);
        if (i < j) {
            key = keys[i];
            keys[i] = keys[j];
            keys[j] = key;
            item = companion[i];
            companion[i] = companion[j];
            companion[j] = item;
        }
    }
    return j;
}

void quickSort(double* keys, int* companion, int lo, int hi) {
    if (lo >= hi) return;
    const int m = partition(keys, companion, lo, hi);
    // If keys[lo] is the strict maximum, m equals hi and this call repeats the whole range. The
    // maximum now sits at hi, so the next pivot is smaller and the range splits.
    quickSort(keys, companion, lo, m);
    quickSort(keys, companion, m + 1, hi);
}
