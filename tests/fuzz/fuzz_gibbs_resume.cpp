// gibbs_resume under arbitrary calls: run only from a state r0 (D x 1, whole
// numbers 1..K) and s0 (K x 1, whole numbers 1..J), drawing (D + K) values
// a sweep, with results as gibbs_chain's; else a fixed message.
#include "fuzz_gibbs.h"

// Whether a is an n x 1 real full double column of whole numbers 1..top.
static bool is_index_column(const mxArray *a, long long n, long long top)
{
    if (sh_class_of(a) != SH_DOUBLE || mxIsSparse(a) || sh_is_complex(a) ||
        (long long)mxGetM(a) != n || mxGetN(a) != 1)
        return false;
    const double *p = mxGetPr(a);
    for (long long i = 0; i < n; ++i)
        if (!(p[i] >= 1 && p[i] <= (double)top && p[i] == floor(p[i])))
            return false;
    return true;
}

// Counts the draws of the call that follows.
static bool too_long(const FuzzCall &c)
{
    sh_rand_reset_calls();
    return fuzz_chain_too_long(c, 8);
}

static void check_gibbs_resume(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    FUZZ_CHECK(call.nrhs == 8 && call.nlhs == 2, "ran with %d out, %d in", call.nlhs,
               call.nrhs);
    fuzz_check_chain(call, out, res);
    const FuzzModel m = fuzz_model_of(call);
    FUZZ_CHECK(is_index_column(call.in[6], m.D, m.K), "ran from an r0 that is no state");
    FUZZ_CHECK(is_index_column(call.in[7], m.K, m.J), "ran from an s0 that is no state");
    const long long want = (m.D + m.K) * (long long)mxGetScalar(call.in[5]);
    FUZZ_CHECK(sh_rand_calls() == want, "drew %ld values, not %lld", sh_rand_calls(), want);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sh_module *m = load_or_die(GIBBS_RESUME_MEX);
    return fuzz_one(m, "gibbs_resume", data, size, check_gibbs_resume, too_long);
}
