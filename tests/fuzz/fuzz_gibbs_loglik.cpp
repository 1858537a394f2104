// gibbs_loglik under arbitrary calls: from real full doubles x (D x 1), mu
// and sigma (D rows of J*K values), r (D x S, components 1..K) and s (K x S,
// states 1..J), the trace of the sweeps' sums, checked here against the
// definition; else a fixed message.
#include "fuzz_input.h"

#include <math.h>
#include <string.h>

static bool is_real_full_double(const mxArray *a)
{
    return sh_class_of(a) == SH_DOUBLE && !mxIsSparse(a) && !sh_is_complex(a);
}

// Whether all n elements of v are whole numbers 1..top.
static bool labels_in(const double *v, long long n, long long top)
{
    for (long long i = 0; i < n; ++i)
        if (!(v[i] >= 1 && v[i] <= (double)top && v[i] == floor(v[i])))
            return false;
    return true;
}

// The log-density of x under mean m and deviation sd, as the definition
// writes it.
static double term(double x, double m, double sd)
{
    const double z = (x - m) / sd;
    return -0.5 * (z * z) - log(sd) - 0.5 * log(2.0 * M_PI);
}

// Bit for bit, but any NaN matches any NaN: which NaN an operation on two
// of them gives depends on the order the compiler puts its operands in.
static bool same_double(double a, double b)
{
    return memcmp(&a, &b, sizeof a) == 0 || (isnan(a) && isnan(b));
}

static void check_gibbs_loglik(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    FUZZ_CHECK(call.nrhs == 5 && call.nlhs <= 1, "ran with %d out, %d in", call.nlhs,
               call.nrhs);
    const mxArray *x = call.in[0], *mu = call.in[1], *sigma = call.in[2];
    const mxArray *r = call.in[3], *s = call.in[4];
    for (int i = 0; i < 5; ++i)
        FUZZ_CHECK(is_real_full_double(call.in[i]), "ran on input %d of class %d", i,
                   sh_class_of(call.in[i]));
    const long long D = mxGetM(x), S = mxGetN(r), K = mxGetM(s), JK = mxGetN(mu);
    FUZZ_CHECK(D >= 1 && mxGetN(x) == 1, "ran on an x of %d x %d", mxGetM(x), mxGetN(x));
    FUZZ_CHECK(mxGetNumberOfDimensions(r) == 2 && mxGetNumberOfDimensions(s) == 2 &&
                   mxGetM(r) == D && mxGetN(s) == S && K >= 1,
               "ran on an r of %d x %d and an s of %d x %d", mxGetM(r), mxGetN(r), mxGetM(s),
               mxGetN(s));
    FUZZ_CHECK(mxGetM(mu) == D && mxGetM(sigma) == D && mxGetN(sigma) == JK && JK >= K &&
                   JK % K == 0,
               "ran on a mu of %d x %d and a sigma of %d x %d with K = %lld", mxGetM(mu),
               mxGetN(mu), mxGetM(sigma), mxGetN(sigma), K);
    const long long J = JK / K;
    const double *xp = mxGetPr(x), *mp = mxGetPr(mu), *sdp = mxGetPr(sigma);
    const double *rp = mxGetPr(r), *sp = mxGetPr(s);
    FUZZ_CHECK(labels_in(rp, D * S, K), "ran on a component that is not one of 1..%lld", K);
    FUZZ_CHECK(labels_in(sp, K * S, J), "ran on a state that is not one of 1..%lld", J);
    FUZZ_CHECK(res.live_blocks == 0, "%d blocks live", res.live_blocks);
    FUZZ_CHECK(res.arrays_created == 1, "%d arrays made", res.arrays_created);
    // With no output asked for, the host takes L as ans: nothing comes here.
    if (call.nlhs == 0)
        return;
    const mxArray *L = out[0];
    FUZZ_CHECK(L && is_real_full_double(L) && mxGetNumberOfDimensions(L) == 2 &&
                   mxGetM(L) == 1 && mxGetN(L) == S,
               "L is not a real 1 x %lld double", S);
    const double *lp = mxGetPr(L);
    for (long long i = 0; i < S; ++i) {
        double want = 0.0;
        for (long long d = 0; d < D; ++d) {
            const long long k = (long long)rp[i * D + d];
            const long long j = (long long)sp[i * K + k - 1];
            const long long e = (J * (k - 1) + j - 1) * D + d;
            want += term(xp[d], mp[e], sdp[e]);
        }
        FUZZ_CHECK(same_double(lp[i], want), "L(%lld) = %.17g, not %.17g", i + 1, lp[i], want);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sh_module *m = load_or_die(GIBBS_LOGLIK_MEX);
    return fuzz_one(m, "gibbs_loglik", data, size, check_gibbs_loglik);
}
