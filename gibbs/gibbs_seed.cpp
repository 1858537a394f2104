// gibbs_seed(n): seeds the C library's rand(), which gibbs_chain draws
// every random number from, with srand(n). So each chain of a parallel run
// can have a seed of its own, and any chain can be run again.
#include "../frame/mex_boundary.h"

#include <stdlib.h>

enum { IN_N, N_IN };
enum { N_OUT };

static const char *const msg_n =
    "n must be a real double scalar holding an integer from 0 to 4294967295";

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)plhs;
    check_arg_counts(nlhs, N_OUT, nrhs, N_IN);
    const mxArray *n = prhs[IN_N];
    // A complex n has no single value; an empty or longer array has none
    // or several.
    if (!is_full_double(n) || mxIsComplex(n) || rows_of(n) != 1 || cols_of(n) != 1)
        mexErrMsgTxt(msg_n);
    // Read only once it is known to be one real double.
    const double v = mxGetScalar(n);
    // NaN fails both comparisons; in range, the conversion truncates, so a
    // fraction comes back as another value.
    if (!(v >= 0.0 && v <= 4294967295.0))
        mexErrMsgTxt(msg_n);
    const unsigned int seed = (unsigned int)v;
    if ((double)seed != v)
        mexErrMsgTxt(msg_n);
    srand(seed);
}
