// Drawing a window from its weights: the bounds are the running sums of each weight
// over the total, in window order, and the draw falls in the first interval that holds
// it. The divisions run ahead of the sums, which alone must stay in order.
#pragma once

// out[i] = in[i] / divisor for i < count; in and out may be the same array.
void divideEach(const double* in, int count, double divisor, double* out);

// The first i with bound <= u < bound + weights[i] / total, where bound is the sum of
// weights[j] / total over j < i added in order from 0.0; -1 when none holds u.
int firstWindowAbove(const double* weights, int windows, double total, double u);
