// [r, s] = gibbs_chain(x, mu, sigma, a, b, samples): a Gibbs sampler over
// the component r(d) of every observed value and the state s(k) of every
// component, with Gaussian observations. Every random number comes from the
// C library's rand(), which is never seeded here, so one generator state
// fixes the whole chain. gibbs_chain with no inputs and no outputs prints
// where the sampler's routines lie, for attaching a debugger.
#include "../frame/libm_arg.h"
#include "../frame/mex_boundary.h"
#include "../softmax/softmax_kernel.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

enum { IN_X, IN_MU, IN_SIGMA, IN_A, IN_B, IN_SAMPLES, N_IN };
enum { OUT_R, OUT_S, N_OUT };

static const char *const msg_x = "x must be a column vector of doubles";
static const char *const msg_mu = "mu must be a double matrix of size D*JK";
static const char *const msg_sigma = "sigma must be a double matrix of size D*JK";
static const char *const msg_a = "a must be a double matrix of size K*D";
static const char *const msg_b = "b must be a double matrix of size J*K (or JK*1)";
static const char *const msg_samples = "samples must be a scalar";
static const char *const msg_memory =
    "this call needs %s bytes of memory and at most %s are available";

// The largest value rand() returns on this platform: 2147483647 with glibc,
// 32767 with MinGW-w64.
static const double rand_top = RAND_MAX;
static const double two_pi = 6.283185307179586;

// The routines whose addresses the diagnostic mode prints stay out of line
// and uncloned, so that a breakpoint at a printed address is hit. The hooks
// have empty bodies; their calls are kept, so a breakpoint on a hook sees
// every trace point.
#if defined(__clang__)
#define GC_ROUTINE __attribute__((noinline))
#define GC_HOOK __attribute__((noinline, optnone))
#else
#define GC_ROUTINE __attribute__((noinline, noclone))
#define GC_HOOK __attribute__((noipa))
#endif

GC_HOOK static void printit(const int *v, int n, const char *label)
{
    (void)v;
    (void)n;
    (void)label;
}

GC_HOOK static void printit_d(const double *v, int n, const char *label)
{
    (void)v;
    (void)n;
    (void)label;
}

// One category of w[0..n-1], read as probabilities without normalising.
// Always consumes exactly one generator value, also for n <= 0.
GC_ROUTINE static int sample_discrete(const double *w, int n)
{
    double *c = 0;
    if (n >= 1) {
        c = (double *)mxMalloc(sizeof(double) * (size_t)n);
        c[0] = w[0];
        for (int i = 1; i < n; ++i)
            c[i] = c[i - 1] + w[i];
    }
    const double u = (double)rand() / rand_top;
    if (n <= 0)
        return 0;

    int i = 0;
    while (i < n && u >= c[i])
        ++i;
    if (i == n) {
        // u at or above the total: unnormalised priors, u = 1.0, or a
        // softmax total rounded below 1. The caller indexes with the result,
        // so take the highest category with room in the table; a weight of
        // 0 must stay undrawn.
        i = 0;
        for (int j = n - 1; j >= 0; --j)
            if (c[j] > (j > 0 ? c[j - 1] : 0.0)) {
                i = j;
                break;
            }
    }
    mxFree(c);
    return i;
}

GC_ROUTINE static double sum(const double *v, int n)
{
    double t = 0.0;
    for (int i = 0; i < n; ++i)
        t = t + v[i];
    return t;
}

// The part of log N(v; m, sigma) that depends on m and sigma: the constant
// -log(2 pi)/2 is left out.
static inline double gauss_kernel(double v, double m, double sigma)
{
    const double z = (v - m) / sigma;
    return -0.5 * z * z - log(sigma);
}

// log N(x[d]; m, sigma) for the current assignment of value d.
static inline double gauss_term(const double *x, const double *mu, const double *sigma,
                                const int *r, const int *s, int d, int D, int J)
{
    const int c = r[d];
    const int e = d + D * (J * c + s[c]);
    return gauss_kernel(x[d], mu[e], sigma[e]) + (-0.5 * log(two_pi));
}

// p[j] = log-likelihood of all D values with component k in state j.
// Uses s[k] as the candidate slot and leaves J - 1 in it.
GC_ROUTINE static void prob_of_sk(const double *x, const double *mu, const double *sigma,
                                  const int *r, int *s, int k, int D, int J, double *p)
{
    double *term = (double *)mxMalloc(sizeof(double) * (size_t)(D > 0 ? D : 0));
    for (int j = 0; j < J; ++j) {
        s[k] = j;
        // Only values of component k depend on the candidate; the other
        // terms keep what candidate 0 gave them.
        for (int d = 0; d < D; ++d)
            if (j == 0 || r[d] == k)
                term[d] = gauss_term(x, mu, sigma, r, s, d, D, J);
        p[j] = sum(term, D);
    }
    mxFree(term);
}

// samples sweeps of the chain, state after sweep i in column i of the
// histories. Needs J >= 1, K >= 1 and room for one column in each history.
GC_ROUTINE static void gibbs_chain(const double *x, const double *mu, const double *sigma,
                                   const double *a, const double *b, int samples, int D,
                                   int J, int K, int *r_hist, int *s_hist)
{
    double *state_w = (double *)mxMalloc(sizeof(double) * (size_t)J);
    double *comp_w = (double *)mxMalloc(sizeof(double) * (size_t)K);

    for (int d = 0; d < D; ++d)
        r_hist[d] = sample_discrete(a + d * K, K);
    printit(r_hist, D, "r_mex");
    for (int k = 0; k < K; ++k)
        s_hist[k] = sample_discrete(b + k * J, J);
    printit(s_hist, K, "s_mex");

    for (int i = 0; i < samples; ++i) {
        int *r = r_hist + i * D;
        int *s = s_hist + i * K;

        for (int k = 0; k < K; ++k) {
            prob_of_sk(x, mu, sigma, r, s, k, D, J, state_w);
            printit_d(state_w, J, "p");
            for (int t = 0; t < J; ++t)
                state_w[t] = state_w[t] + log(libm_arg(b[k * J + t]));
            softmax(state_w, J);
            s[k] = sample_discrete(state_w, J);
        }
        printit(s, K, "sampl");

        // Weighed under the states just drawn, without the constant of the
        // Gaussian: the softmax cancels it.
        for (int d = 0; d < D; ++d) {
            for (int k = 0; k < K; ++k) {
                const int e = d + D * (J * k + s[k]);
                comp_w[k] = gauss_kernel(x[d], mu[e], sigma[e]);
            }
            for (int k = 0; k < K; ++k)
                comp_w[k] = comp_w[k] + log(libm_arg(a[d * K + k]));
            softmax(comp_w, K);
            r[d] = sample_discrete(comp_w, K);
        }

        if (i + 1 < samples) {
            for (int d = 0; d < D; ++d)
                r[D + d] = r[d];
            for (int k = 0; k < K; ++k)
                s[K + k] = s[k];
        }
    }

    mxFree(state_w);
    mxFree(comp_w);
}

// --- the gateway ----------------------------------------------------------

// format holds one %s, which shows the address in hexadecimal.
static void print_location(const char *format, uintptr_t where)
{
    char digits[DIGITS_MAX];
    mexPrintf(format, digits_of(where, 16, digits));
}

static void print_locations(void)
{
    print_location("location of gibbs_chain %s\n", (uintptr_t)&gibbs_chain);
    print_location("location of prob_of_sk %s\n", (uintptr_t)&prob_of_sk);
    print_location("location of softmax %s\n", (uintptr_t)&softmax);
    print_location("location of sum %s\n", (uintptr_t)&sum);
    print_location("location of sample_discrete %s\n", (uintptr_t)&sample_discrete);
    print_location("location of printit %s\n", (uintptr_t)&printit);
    print_location("location of printit_d %s\n", (uintptr_t)&printit_d);
}

// The bytes a call holds at its peak: r and s as doubles and the two int
// histories, and in Octave also its own copy of r and s, made as the call
// returns while the histories are still held. A host that takes the
// results as they are (our stand-in R14 host does) holds no more; where a
// host's habit is not known (MATLAB's), the smaller figure is taken, so
// that no call is refused that could have run.
static unsigned long long peak_bytes(int D, int K, int samples)
{
#ifdef HAVE_OCTAVE
    const unsigned long long per_entry = 2 * sizeof(double) + sizeof(int);
#else
    const unsigned long long per_entry = sizeof(double) + sizeof(int);
#endif
    return per_entry * (((unsigned long long)D + (unsigned long long)K) * samples);
}

// The most a call could hold: the machine's physical memory plus its free
// swap, read now (on an idle machine a call can have no more), and in a
// 32-bit process no more than its address space. Where the memory cannot
// be read, only the address space bounds it.
static unsigned long long available_bytes(void)
{
    unsigned long long room = ULLONG_MAX;
#if SIZE_MAX < ULLONG_MAX
    room = (unsigned long long)SIZE_MAX + 1;
#endif
#if defined(__linux__)
    struct sysinfo info;
    if (sysinfo(&info) == 0 && info.totalram > 0) {
        const unsigned long long unit = info.mem_unit > 0 ? info.mem_unit : 1;
        const unsigned long long memory =
            ((unsigned long long)info.totalram + info.freeswap) * unit;
        if (memory < room)
            room = memory;
    }
#endif
    return room;
}

static bool is_d_by_jk(const mxArray *m, int D, int JK)
{
    // The sweep indexes mu and sigma with an int.
    return is_full_double(m) && rows_of(m) == (size_t)D && cols_of(m) == (size_t)JK &&
           int_product(D, JK) >= 0;
}

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nlhs == 0 && nrhs == 0) {
        print_locations();
        return;
    }
    check_arg_counts(nlhs, N_OUT, nrhs, N_IN);

    const mxArray *x = prhs[IN_X];
    const mxArray *mu = prhs[IN_MU];
    const mxArray *sigma = prhs[IN_SIGMA];
    const mxArray *a = prhs[IN_A];
    const mxArray *b = prhs[IN_B];
    const mxArray *samples_in = prhs[IN_SAMPLES];

    // Sizes come from the shapes alone, before any test. A size that cannot
    // be formed (its divisor is 0, or a count is beyond an int) stays 0; the
    // test of the input at fault refuses it in its turn, so mu and sigma are
    // still tested first against K*J.
    const int D = fits_int(rows_of(x)) ? (int)rows_of(x) : 0;
    const int n_a = int_numel(a);
    const int K = D > 0 && n_a > 0 ? n_a / D : 0;
    const int n_b = int_numel(b);
    const int J = K > 0 && n_b > 0 ? n_b / K : 0;
    const int JK = J * K;  // at most the element count of b

    if (!is_full_double(x) || cols_of(x) != 1 || D < 1)
        mexErrMsgTxt(msg_x);
    if (!is_d_by_jk(mu, D, JK))
        mexErrMsgTxt(msg_mu);
    if (!is_d_by_jk(sigma, D, JK))
        mexErrMsgTxt(msg_sigma);
    if (!is_full_double(a) || cols_of(a) != (size_t)D || K < 1)
        mexErrMsgTxt(msg_a);
    if (!is_full_double(b) || (cols_of(b) != (size_t)K && n_b != JK) || J < 1)
        mexErrMsgTxt(msg_b);
    if (!is_full_double(samples_in) || rows_of(samples_in) != 1 || cols_of(samples_in) != 1)
        mexErrMsgTxt(msg_samples);
    // Read only once it is known to be one double.
    const double samples_v = mxGetScalar(samples_in);
    // NaN fails both comparisons; what passes truncates to 1..INT_MAX.
    if (!(samples_v >= 1.0 && samples_v < 2147483648.0))
        mexErrMsgTxt(msg_samples);
    const int samples = (int)samples_v;
    const int r_count = int_product(D, samples);
    const int s_count = int_product(K, samples);
    if (r_count < 0 || s_count < 0)
        mexErrMsgTxt(msg_samples);

    // Linux promises memory it may not have, and a chain that outgrows the
    // machine is killed half-way with the whole session: a call that
    // cannot fit is refused before anything is taken or drawn.
    const unsigned long long peak = peak_bytes(D, K, samples);
    const unsigned long long room = available_bytes();
    if (peak > room)
        error_with_figures(msg_memory, peak, room);

    mxArray *r_out = new_real_matrix(D, samples);
    plhs[OUT_R] = r_out;
    double *r_pr = mxGetPr(r_out);
    mxArray *s_out = new_real_matrix(K, samples);
    plhs[OUT_S] = s_out;
    double *s_pr = mxGetPr(s_out);

    // Left to the host, which reclaims them when the call returns.
    int *r_hist = (int *)mxMalloc(sizeof(int) * (size_t)r_count);
    int *s_hist = (int *)mxMalloc(sizeof(int) * (size_t)s_count);

    gibbs_chain(mxGetPr(x), mxGetPr(mu), mxGetPr(sigma), mxGetPr(a), mxGetPr(b), samples, D,
                J, K, r_hist, s_hist);

    for (int e = 0; e < r_count; ++e)
        r_pr[e] = r_hist[e] + 1.0;
    for (int e = 0; e < s_count; ++e)
        s_pr[e] = s_hist[e] + 1.0;
}
