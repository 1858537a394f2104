// The inputs of every benchmark, built once here for the stand-in host's
// program, the Octave MEX-file bench_aid and the floor-count test: the
// same doubles on both word sizes and in both hosts. Callers own the
// buffers, of the sizes each builder names.
#ifndef BENCH_MODELS_H
#define BENCH_MODELS_H

#include "../fixtures/fixed_random.h"

#include <stdio.h>
#include <string.h>

#include <vector>

// The rows of the table, in order: M and N of X for softmax and cdf_remap;
// D, K, J and samples for gibbs_chain.
typedef struct {
    const char *function;
    int n[4];
} bench_case;

static const bench_case bench_cases[] = {
    {"softmax", {1000, 10000}},      {"softmax", {10, 1000000}},
    {"cdf_remap", {4096, 4096}},     {"gibbs_chain", {1000, 20, 4, 100}},
    {"gibbs_chain", {200, 10, 3, 200}},
};
enum { BENCH_CASES = sizeof bench_cases / sizeof bench_cases[0] };

static inline bool bench_is_gibbs(const bench_case &c) { return !strcmp(c.function, "gibbs_chain"); }

// The size label of the table (its legend names the parts) and the unit:
// per element of X, or per sweep.
static inline void bench_case_label(const bench_case &c, char *buf, size_t n)
{
    if (bench_is_gibbs(c))
        snprintf(buf, n, "%d,%d,%d,%d", c.n[0], c.n[1], c.n[2], c.n[3]);
    else
        snprintf(buf, n, "%dx%d", c.n[0], c.n[1]);
}

static inline const char *bench_case_unit(const bench_case &c)
{
    return bench_is_gibbs(c) ? "us/sweep" : "ns/elem";
}

// softmax: n near-normal values.
static inline void softmax_input(double *x, int n)
{
    Gen g{1};
    for (int i = 0; i < n; ++i)
        x[i] = g.normal();
}

// cdf_remap: n values spread over the 256 levels and within them.
static inline void cdf_remap_input(double *x, int n)
{
    Gen g{2};
    for (int i = 0; i < n; ++i)
        x[i] = (double)g.below(256) + 0.999 * g.uniform();
}

// gibbs_chain: J*K well separated means, values drawn around them,
// deviations in sigma_low .. sigma_low + 1, priors normalised per column.
// x: D, mu and sigma: D*J*K, a: K*D, b: J*K.
static inline void gibbs_chain_model(int D, int K, int J, double sigma_low, double *x,
                                     double *mu, double *sigma, double *a, double *b)
{
    Gen g{3};
    const int JK = J * K;
    std::vector<double> centre(JK);
    for (double &c : centre)
        c = 3.0 * g.normal();
    for (int d = 0; d < D; ++d)
        x[d] = centre[J * g.below(K) + g.below(J)] + 0.5 * g.normal();
    for (int c = 0; c < JK; ++c)
        for (int d = 0; d < D; ++d) {
            mu[d + D * c] = centre[c] + 0.1 * g.normal();
            sigma[d + D * c] = sigma_low + g.uniform();
        }
    auto priors = [&](double *w, int n, int cols) {
        for (int c = 0; c < cols; ++c) {
            double total = 0.0;
            for (int i = 0; i < n; ++i)
                total += (w[c * n + i] = g.uniform());
            for (int i = 0; i < n; ++i)
                w[c * n + i] /= total;
        }
    };
    priors(a, K, D);
    priors(b, J, K);
}

#endif
