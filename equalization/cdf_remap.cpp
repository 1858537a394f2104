// Y = cdf_remap(X): histogram equalization of an array of intensity levels
// 0..255. Every element becomes the fraction of all elements whose level
// (integer part) is at or below its own; Y is M x N even for N-d input.
#include "../frame/mex_boundary.h"

enum { IN_X, N_IN };
enum { OUT_Y, N_OUT };

enum { N_LEVELS = 256 };

static const char *const msg_invalid = "x and/or y are invalid";
static const char *const msg_range =
    "x must hold levels 0 to 255 (every value above -1 and below 256)";

// The range test comes first: converting NaN or a double beyond int to int
// is undefined, and a level outside the table would be written out of bounds.
static inline bool level_in_range(double v) { return v > -1.0 && v < 256.0; }

// Truncation toward zero, so -0.7 and 0.4 both fall on level 0.
static inline int level_of(double v) { return (int)v; }

// The kernel runs in two phases so that the gateway can refuse a call on an
// out-of-range level before it creates Y: counting (the first pass over the
// data) and remapping (the pass over the counters, then the second pass over
// the data). The table lives on the caller's stack between the two.

// Zeroes hist and counts the level of each of the n elements of v. Returns
// false, stopping at once, on the first element without a level in the table.
static bool cdf_remap_count(const double *v, int n, int hist[N_LEVELS])
{
    for (int k = 0; k < N_LEVELS; ++k)
        hist[k] = 0;
    for (int i = 0; i < n; ++i) {
        const double e = v[i];
        if (!level_in_range(e))
            return false;
        ++hist[level_of(e)];
    }
    return true;
}

// Given hist as filled by cdf_remap_count over the same v and n, writes to y
// the cumulative count at each element's level divided by n. The quotient is
// formed once per level in the cumulative pass; it is the same double that a
// division per element would give.
static void cdf_remap(const double *v, int n, const int hist[N_LEVELS], double *y)
{
    if (n <= 0)
        return;
    const double dn = (double)n;
    double cdf[N_LEVELS];
    int run = 0;
    for (int k = 0; k < N_LEVELS; ++k) {
        run += hist[k];
        cdf[k] = (double)run / dn;
    }
    for (int i = 0; i < n; ++i)
        y[i] = cdf[level_of(v[i])];
}

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    check_arg_counts(nlhs, N_OUT, nrhs, N_IN);
    const mxArray *x = prhs[IN_X];
    const size_t m = rows_of(x);
    const size_t n = cols_of(x);
    // Sparse data is not M*N stored doubles; the kernel counts in an int.
    if (!is_full_double(x) || m == 0 || n == 0)
        mexErrMsgTxt(msg_invalid);
    const int count = int_product(m, n);
    if (count < 0)
        mexErrMsgTxt(msg_invalid);

    const double *xp = mxGetPr(x);
    int hist[N_LEVELS];
    if (!cdf_remap_count(xp, count, hist))
        mexErrMsgTxt(msg_range);

    mxArray *y = new_real_matrix(m, n);
    plhs[OUT_Y] = y;
    cdf_remap(xp, count, hist, mxGetPr(y));
}
