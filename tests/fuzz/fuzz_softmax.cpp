// softmax under arbitrary calls: a valid result of X's shape or a fixed message.
#include "fuzz_input.h"

// Reached only when the call was not refused, so a call that must be refused fails the first
// checks here if it ran. What follows holds the result to X's exact dimensions and then checks it
// column by column.
static void check_softmax(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    FUZZ_CHECK(call.nrhs == 1 && call.nlhs == 1, "ran with %d out, %d in", call.nlhs,
               call.nrhs);
    const mxArray *x = call.in[0];
    FUZZ_CHECK(mxIsDouble(x) && !mxIsSparse(x), "ran on class %d", sh_class_of(x));
    mxArray *y = out[0];
    FUZZ_CHECK(y && mxIsDouble(y) && !sh_is_complex(y), "no real double result");
    FUZZ_CHECK(mxGetNumberOfDimensions(y) == mxGetNumberOfDimensions(x) &&
                   memcmp(mxGetDimensions(y), mxGetDimensions(x),
                          sizeof(int) * mxGetNumberOfDimensions(x)) == 0,
               "shape differs");
    FUZZ_CHECK(res.live_blocks == 0, "%d blocks live", res.live_blocks);
    int rows = mxGetM(x), cols = mxGetN(x);
    const double *xp = mxGetPr(x), *yp = mxGetPr(y);
    // Dimensions past the first fold into cols, so 2-by-3-by-4 has 12 columns. With no rows there
    // is nothing to check, and cols may still be huge: the decoder's element limit lets 0-by-2^30
    // through.
    for (int k = 0; rows > 0 && k < cols; ++k) {
        const double *xc = xp + (size_t)k * rows, *yc = yp + (size_t)k * rows;
        // Starts true and is cleared by the first element other than -Inf; a NaN or +Inf then sets
        // it again. So {-Inf, 1} must give numbers, {-Inf, 1, Inf} only NaN.
        bool poisoned = true;  // all -Inf
        for (int i = 0; i < rows; ++i)
            if (xc[i] != -INFINITY)
                poisoned = false;
        for (int i = 0; i < rows; ++i)
            if (isnan(xc[i]) || xc[i] == INFINITY)
                poisoned = true;
        double s = 0;
        for (int i = 0; i < rows; ++i) {
            if (poisoned) {
                FUZZ_CHECK(isnan(yc[i]), "column %d element %d not NaN", k, i);
            } else {
                FUZZ_CHECK(yc[i] >= 0 && yc[i] <= 1, "column %d element %d = %g", k, i, yc[i]);
                s += yc[i];
            }
        }
        // Rounding error grows with the number of terms, and so does the tolerance: 4e-12 for
        // three rows.
        if (!poisoned)
            FUZZ_CHECK(fabs(s - 1) < 1e-12 * (rows + 1), "column %d sums to %.17g", k, s);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Loaded on the first input and kept for the life of the process.
    static sh_module *m = load_or_die(SOFTMAX_MEX);
    return fuzz_one(m, "softmax", data, size, check_softmax);
}
