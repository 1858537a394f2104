// Y = softmax(X): the shifted softmax of every run of elements along the
// first dimension of a double array, returned in X's shape.
#include "../frame/mex_boundary.h"
#include "softmax_kernel.h"

enum { IN_X, N_IN };
enum { OUT_Y, N_OUT };

static const char *const msg_x = "X must be a full double array";

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    check_arg_counts(nlhs, N_OUT, nrhs, N_IN);
    const mxArray *x = prhs[IN_X];
    // Sparse and non-double data is not M*N stored doubles.
    if (!is_full_double(x))
        mexErrMsgTxt(msg_x);

    const double *xp = mxGetPr(x);
    const size_t m = rows_of(x);
    const size_t n = cols_of(x);
    // The kernel counts a column in an int.
    if (n > 0 && !fits_int(m))
        mexErrMsgTxt(msg_x);

    mxArray *y = new_real_matrix(m, n);
    plhs[OUT_Y] = y;
    double *yp = mxGetPr(y);

    // Columns of no rows need no visit: a 0-by-huge array returns at once.
    if (m > 0)
        for (size_t k = 0; k < n; ++k)
            softmax_copy(xp + k * m, (int)m, yp + k * m);

    mxSetDimensions(y, mxGetDimensions(x), mxGetNumberOfDimensions(x));
}
