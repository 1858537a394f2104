// gibbs_chain under arbitrary calls: whole-number indices in 1..K and 1..J of
// the promised shapes, or a fixed message, with only the two histories left
// for the host to reclaim.
#include "fuzz_input.h"

static long long numel(const mxArray *a) { return (long long)mxGetM(a) * mxGetN(a); }

// Valid calls whose chains would run for long are left out, not refused.
static bool too_long(const FuzzCall &c)
{
    if (c.nrhs != 6 || c.nlhs != 2)
        return false;
    const mxArray *s = c.in[5];
    if (!mxIsDouble(s) || mxIsSparse(s) || mxGetM(s) != 1 || mxGetN(s) != 1)
        return false;
    double samples = mxGetScalar(s);
    long long D = mxGetM(c.in[0]);
    long long K = D > 0 ? numel(c.in[3]) / D : 0;
    long long J = K > 0 ? numel(c.in[4]) / K : 0;
    return samples >= 1 && samples * (D + 1.0) * (K + 1.0) * (J + 1.0) > 2e6;
}

static void check_gibbs_chain(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    if (call.nlhs == 0 && call.nrhs == 0) {
        // The diagnostic mode: seven lines, no output.
        int lines = 0;
        for (const char *p = sh_console(); *p; ++p)
            lines += *p == '\n';
        FUZZ_CHECK(lines == 7, "%d console lines", lines);
        FUZZ_CHECK(res.arrays_created == 0 && res.live_blocks == 0, "diagnostic made data");
    } else {
        FUZZ_CHECK(call.nrhs == 6 && call.nlhs == 2, "ran with %d out, %d in", call.nlhs,
                   call.nrhs);
        const int D = mxGetM(call.in[0]);
        const int K = (int)(numel(call.in[3]) / D);
        const int J = (int)(numel(call.in[4]) / K);
        const int samples = (int)mxGetScalar(call.in[5]);
        FUZZ_CHECK(D >= 1 && K >= 1 && J >= 1 && samples >= 1, "D %d K %d J %d samples %d", D,
                   K, J, samples);
        FUZZ_CHECK(res.live_blocks == 2, "%d blocks live, not the two histories",
                   res.live_blocks);
        const int rows[2] = {D, K}, top[2] = {K, J};
        for (int o = 0; o < 2; ++o) {
            const mxArray *y = out[o];
            FUZZ_CHECK(y && mxIsDouble(y) && !sh_is_complex(y), "output %d missing", o);
            FUZZ_CHECK(mxGetM(y) == rows[o] && mxGetN(y) == samples, "output %d is %d x %d", o,
                       mxGetM(y), mxGetN(y));
            const double *p = mxGetPr(y);
            for (int e = 0; e < rows[o] * samples; ++e)
                FUZZ_CHECK(p[e] >= 1 && p[e] <= top[o] && p[e] == floor(p[e]),
                           "output %d element %d = %g", o, e, p[e]);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sh_module *m = load_or_die(GIBBS_CHAIN_MEX);
    return fuzz_one(m, "gibbs_chain", data, size, check_gibbs_chain, too_long);
}
