// gibbs_chain built on the earlier sweep of gibbs_kernel_today.h, with the
// shipped gateway's checks: the reference of the benchmarks and of the
// golden test, never shipped.
#include "../../gibbs/gibbs_gateway.h"
#include "gibbs_kernel_today.h"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    check_arg_counts(nlhs, N_OUT, nrhs, N_MODEL_IN);
    const gibbs_model m = checked_model(prhs);
    check_memory(m);
    const gibbs_histories h = new_histories(plhs, m);
    gibbs_chain(m.x, m.mu, m.sigma, m.a, m.b, m.samples, m.D, m.J, m.K, h.r, h.s, true);
    return_histories(h);
}
