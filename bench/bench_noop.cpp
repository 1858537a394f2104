// The host floor of the benchmarks: a MEX-file that takes the inputs of
// softmax or cdf_remap (one array) or of gibbs_chain (six) and creates and
// returns outputs of the sizes those functions return, computing nothing.
// What a call of it costs is what the host charges for the call, the
// arrays and their return; our functions are judged on the time they add.
#include "../frame/mex_boundary.h"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs == 1 && nlhs == 1) {
        plhs[0] = new_real_matrix(rows_of(prhs[0]), cols_of(prhs[0]));
        return;
    }
    if (nrhs == 6 && nlhs == 2) {
        const size_t D = rows_of(prhs[0]);
        const size_t samples = (size_t)mxGetScalar(prhs[5]);
        const size_t K = D > 0 ? rows_of(prhs[3]) * cols_of(prhs[3]) / D : 0;
        plhs[0] = new_real_matrix(D, samples);
        plhs[1] = new_real_matrix(K, samples);
        return;
    }
    mexErrMsgTxt("bench_noop: one input and one output, or six and two");
}
