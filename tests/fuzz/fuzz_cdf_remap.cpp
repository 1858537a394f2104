// cdf_remap under arbitrary calls: the exact equalized levels as an M x N
// result, or a fixed message.
#include "fuzz_input.h"

static void check_cdf_remap(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    FUZZ_CHECK(call.nrhs == 1 && call.nlhs == 1, "ran with %d out, %d in", call.nlhs,
               call.nrhs);
    const mxArray *x = call.in[0];
    FUZZ_CHECK(mxIsDouble(x) && !mxIsSparse(x), "ran on class %d", sh_class_of(x));
    const int rows = mxGetM(x), cols = mxGetN(x), n = sh_numel(x);
    FUZZ_CHECK(n > 0, "ran on an empty array");
    mxArray *y = out[0];
    FUZZ_CHECK(y && mxIsDouble(y) && !sh_is_complex(y), "no real double result");
    FUZZ_CHECK(mxGetNumberOfDimensions(y) == 2 && mxGetM(y) == rows && mxGetN(y) == cols,
               "result is not M x N");
    FUZZ_CHECK(res.live_blocks == 0, "%d blocks live", res.live_blocks);
    // Every value had a level, and each output is the share of elements
    // at or below it, counted here directly.
    const double *xp = mxGetPr(x), *yp = mxGetPr(y);
    int below[257] = {0};
    for (int i = 0; i < n; ++i) {
        FUZZ_CHECK(xp[i] > -1.0 && xp[i] < 256.0, "accepted %g", xp[i]);
        ++below[(int)xp[i] + 1];
    }
    for (int k = 1; k <= 256; ++k)
        below[k] += below[k - 1];
    for (int i = 0; i < n; ++i) {
        double expect = (double)below[(int)xp[i] + 1] / n;
        FUZZ_CHECK(yp[i] == expect && yp[i] > 0 && yp[i] <= 1, "element %d: %g, not %g", i,
                   yp[i], expect);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sh_module *m = load_or_die(CDF_REMAP_MEX);
    return fuzz_one(m, "cdf_remap", data, size, check_cdf_remap);
}
