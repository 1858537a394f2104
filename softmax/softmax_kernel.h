// The shifted softmax of one column, in its out-of-place and in-place forms.
// Compiled into each deliverable that includes it; both forms stay local to it.
#ifndef SOFTMAX_KERNEL_H
#define SOFTMAX_KERNEL_H

#include <math.h>

// -0.5 * log(DBL_MAX): the largest term becomes about sqrt(DBL_MAX), which
// keeps the running sum finite for any int count and never below 1.
static const double softmax_shift_offset = -354.891356446692;

// y may equal x (the in-place form); otherwise the columns must not overlap.
// Element i is read for the last time before y[i] is written.
__attribute__((unused)) static void softmax_copy(const double *x, int n, double *y)
{
    if (n <= 0)
        return;
    double m = x[0];
    for (int i = 1; i < n; ++i)
        if (x[i] > m)
            m = x[i];
    const double c = m + softmax_shift_offset;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = exp(x[i] - c);
        y[i] = t;
        s = s + t;
    }
    for (int i = 0; i < n; ++i)
        y[i] = y[i] / s;
}

__attribute__((unused)) static void softmax(double *x, int n) { softmax_copy(x, n, x); }

#endif
