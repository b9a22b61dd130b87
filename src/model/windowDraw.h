// The model's draws from weights, each from one uniformDraw: one base from four weights
// (the ancestral update), one letter from a profile row (the leaf update's drawn
// ancestors), and one window from its weights (the starting state and the leaf update).
// Each is a run of half-open intervals [bound, bound + share) in order, the first that
// holds the draw winning, so a weight of 0 is never chosen; they differ in what a draw
// that no interval holds gives.
#pragma once

#include "util/util.h"

// One letter from four weights: bounds of weight / total, summed in order from 0.0. The
// letter is 'A' when no interval holds the draw: a draw of exactly 1.0, or a total of 0
// (the bounds are then NaN).
inline char drawBase(const double* weight) {
    static const char baseLetters[4] = {'A', 'C', 'G', 'T'};
    const double total = weight[0] + weight[1] + weight[2] + weight[3];
    double bound[5];
    bound[0] = 0.0;
    for (int j = 0; j < 4; ++j)
        bound[j + 1] = bound[j] + weight[j] / total;
    char letter = 'A';
    const double u = uniformDraw();
    for (int j = 0; j < 4; ++j) {
        if (bound[j] <= u && u < bound[j + 1]) {
            letter = baseLetters[j];
            break;
        }
    }
    return letter;
}

// One letter from a normalised profile row. The bounds are not divided by their total,
// so a draw at or above the summed row (rounding, or a draw of exactly 1.0) gives 'T'.
inline char drawLetterFromRow(const double* row) {
    static const char letters[4] = {'A', 'C', 'G', 'T'};
    const double u = uniformDraw();
    double before = 0.0;
    for (int b = 0; b < 4; ++b) {
        const double after = before + row[b];
        if (before <= u && u < after) return letters[b];
        before = after;
    }
    return 'T';
}

// Drawing a window: the bounds are the running sums of each weight over the total, in
// window order. The divisions run ahead of the sums, which alone must stay in order.

// out[i] = in[i] / divisor for i < count; in and out may be the same array.
void divideEach(const double* in, int count, double divisor, double* out);

// The first i with bound <= u < bound + weights[i] / total, where bound is the sum of
// weights[j] / total over j < i added in order from 0.0; -1 when none holds u.
int firstWindowAbove(const double* weights, int windows, double total, double u);

// The bound after the last window, formed as firstWindowAbove forms its bounds: a draw
// falls in some window exactly when it is below this (and not NaN).
double lastBound(const double* weights, int windows, double total);

// Every bound firstWindowAbove forms, bounds[0] = 0 to bounds[windows].
void boundsOf(const double* weights, int windows, double total, double* bounds);

// What firstWindowAbove gives for draw u, from the bounds boundsOf formed.
int windowHolding(const double* bounds, int windows, double u);
