// The C floors the benchmarks hold our functions against: the least work
// each function must do, written as plain loops with nothing else in them.
// Compiled with the deliverables' flags into the stand-in host's benchmark
// program and into the Octave MEX-file bench_floor, so that each build
// measures its floors in the same process as its functions.
#ifndef BENCH_FLOORS_H
#define BENCH_FLOORS_H

#include "../frame/libm_arg.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static inline double bench_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static inline int bench_cmp_double(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Sorts v.
static inline double bench_median(double *v, int n)
{
    qsort(v, (size_t)n, sizeof *v, bench_cmp_double);
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// softmax: one call of the C library's exp per element, nothing else.
static void floor_exp(const double *x, int n, double *y)
{
    for (int i = 0; i < n; ++i)
        y[i] = exp(libm_arg(x[i]));
}

// cdf_remap: one counting pass, the 256 quotients, one lookup pass; no
// range test.
static void floor_count_lookup(const double *x, int n, double *y)
{
    int hist[256];
    double tab[256];
    memset(hist, 0, sizeof hist);
    for (int i = 0; i < n; ++i)
        ++hist[(int)x[i]];
    int run = 0;
    for (int k = 0; k < 256; ++k) {
        run += hist[k];
        tab[k] = (double)run / (double)n;
    }
    for (int i = 0; i < n; ++i)
        y[i] = tab[(int)x[i]];
}

// gibbs_chain: per sweep, the exp and log calls and the divisions that the
// sweep must make, on the same matrices:
//  - states, per component k: D + (J-1) n_k Gaussian terms (a division and
//    a log each), J logs of b, a softmax of J (J exps, J divisions), one
//    division for the uniform number;
//  - components, per value d: K terms, K logs of a, a softmax of K, one
//    division for the uniform number.
// The assignment is held fixed (value d in component d % K, component k in
// state k % J), so no draws, no sums of the term table, no scratch from the
// host. A maximum before each softmax keeps the exp arguments those of the
// sweep, in range.
typedef struct {
    int D, K, J;
    int *col;      // D: the column J*r[d] + s[r[d]] of each value
    int *members;  // the values of each component, component after component
    int *first;    // K + 1 offsets into members
    int *state;    // K
    double *term;  // D
    double *w;     // max(J, K)
} floor_gibbs_plan;

static void floor_gibbs_init(floor_gibbs_plan *p, int D, int K, int J)
{
    p->D = D;
    p->K = K;
    p->J = J;
    p->col = (int *)malloc(sizeof(int) * (size_t)D);
    p->members = (int *)malloc(sizeof(int) * (size_t)D);
    p->first = (int *)malloc(sizeof(int) * (size_t)(K + 1));
    p->state = (int *)malloc(sizeof(int) * (size_t)K);
    p->term = (double *)malloc(sizeof(double) * (size_t)D);
    p->w = (double *)malloc(sizeof(double) * (size_t)(J > K ? J : K));
    for (int k = 0; k < K; ++k)
        p->state[k] = k % J;
    int m = 0;
    for (int k = 0; k < K; ++k) {
        p->first[k] = m;
        for (int d = k; d < D; d += K)
            p->members[m++] = d;
    }
    p->first[K] = m;
    for (int d = 0; d < D; ++d)
        p->col[d] = J * (d % K) + p->state[d % K];
}

static void floor_gibbs_free(floor_gibbs_plan *p)
{
    free(p->col);
    free(p->members);
    free(p->first);
    free(p->state);
    free(p->term);
    free(p->w);
}

static inline double floor_softmax_divs(double *w, int n)
{
    double m = w[0];
    for (int t = 1; t < n; ++t)
        if (w[t] > m)
            m = w[t];
    const double c = m - 354.891356446692;
    double s = 0.0;
    for (int t = 0; t < n; ++t) {
        w[t] = exp(w[t] - c);
        s = s + w[t];
    }
    for (int t = 0; t < n; ++t)
        w[t] = w[t] / s;
    return w[0];
}

// Returns a value that depends on every result, so that no loop is dropped.
static double floor_gibbs(const floor_gibbs_plan *p, const double *x, const double *mu,
                          const double *sigma, const double *a, const double *b, int sweeps)
{
    const int D = p->D, K = p->K, J = p->J;
    double *term = p->term, *w = p->w;
    double keep = 0.0;
    for (int i = 0; i < sweeps; ++i) {
        for (int k = 0; k < K; ++k) {
            for (int d = 0; d < D; ++d) {
                const int e = d + D * p->col[d];
                const double z = (x[d] - mu[e]) / sigma[e];
                term[d] = -0.5 * z * z - log(sigma[e]);
            }
            for (int j = 1; j < J; ++j)
                for (int q = p->first[k]; q < p->first[k + 1]; ++q) {
                    const int d = p->members[q];
                    const int e = d + D * (J * k + j);
                    const double z = (x[d] - mu[e]) / sigma[e];
                    term[d] = -0.5 * z * z - log(sigma[e]);
                }
            for (int t = 0; t < J; ++t)
                w[t] = term[t < D ? t : 0] + log(libm_arg(b[k * J + t]));
            keep += floor_softmax_divs(w, J);
            keep += (double)(i + k) / 2147483647.0;
        }
        for (int d = 0; d < D; ++d) {
            for (int k = 0; k < K; ++k) {
                const int e = d + D * (J * k + p->state[k]);
                const double z = (x[d] - mu[e]) / sigma[e];
                w[k] = -0.5 * z * z - log(sigma[e]);
            }
            for (int k = 0; k < K; ++k)
                w[k] = w[k] + log(libm_arg(a[d * K + k]));
            keep += floor_softmax_divs(w, K);
            keep += (double)(i + d) / 2147483647.0;
        }
        keep += term[i % D];
    }
    return keep;
}

#endif
