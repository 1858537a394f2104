// gibbs_seed(n) seeds the C library's rand(), which gibbs_chain draws every
// random number from, with srand(n). So each chain of a parallel run can
// have a seed of its own, and any chain can be run again. gibbs_seed(n,
// skip) then moves the stream on by skip values, so that a chain stopped
// after a known number of draws is taken up where it stood, in any process.
#include "../frame/mex_boundary.h"

#include <stdlib.h>

enum { IN_N, IN_SKIP, N_IN };
enum { N_OUT };

static const char *const msg_n =
    "n must be a real double scalar holding an integer from 0 to 4294967295";
static const char *const msg_skip =
    "skip must be a real double scalar holding a whole number from 0 to 9007199254740992";

// Whether a is one real full double.
static bool is_real_scalar(const mxArray *a)
{
    // A complex value has no single value; an empty or longer array has
    // none or several.
    return is_full_double(a) && !mxIsComplex(a) && rows_of(a) == 1 && cols_of(a) == 1;
}

// Whether a is one real double holding a whole number from 0 to top, which
// goes to *value.
static bool holds_whole(const mxArray *a, double top, unsigned long long *value)
{
    if (!is_real_scalar(a))
        return false;
    // Read only once it is known to be one real double.
    const double v = mxGetScalar(a);
    // NaN fails both comparisons; in range, the conversion truncates, so a
    // fraction comes back as another value.
    if (!(v >= 0.0 && v <= top))
        return false;
    *value = (unsigned long long)v;
    return (double)*value == v;
}

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)plhs;
    // skip may be left out: one input is as good as two.
    check_arg_counts(nlhs, N_OUT, nrhs, nrhs == N_IN - 1 ? N_IN - 1 : N_IN);
    unsigned long long n = 0;
    if (!holds_whole(prhs[IN_N], 4294967295.0, &n))
        mexErrMsgTxt(msg_n);
    // Up to 2^53 every whole number is a double and each one more than the
    // last; beyond, a double no longer counts single draws.
    unsigned long long skip = 0;
    if (nrhs == N_IN && !holds_whole(prhs[IN_SKIP], 9007199254740992.0, &skip))
        mexErrMsgTxt(msg_skip);

    const unsigned int seed = (unsigned int)n;
    srand(seed);
    // The C library has no jump ahead: the stream is moved on by drawing.
    for (unsigned long long i = 0; i < skip; ++i)
        (void)rand();
}
