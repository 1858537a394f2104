// The floors of floors.h. Built for the stand-in host's program as a
// shared object of its own, not into the program: there, loaded near the C
// library as the deliverables are, its calls of exp cost what theirs cost;
// called from the program's own code, each exp took about 1.3 ns longer on
// the machine we measured (the same machine code; the program lies far from
// the C library in the address space).
#include "floors.h"

#include "../frame/libm_arg.h"
#include "../softmax/softmax_kernel.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// One shifted softmax of n values in place: the pass for the maximum, the
// pass of exps and their sum, the pass of divisions. Returns w[0].
static inline double floor_softmax_column(double *w, const double *x, int n)
{
    if (n <= 0)
        return 0.0;
    double m = x[0];
    for (int i = 1; i < n; ++i)
        if (x[i] > m)
            m = x[i];
    const double c = m + softmax_shift_offset;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        w[i] = exp(x[i] - c);
        s = s + w[i];
    }
    for (int i = 0; i < n; ++i)
        w[i] = w[i] / s;
    return w[0];
}

void floor_softmax(const double *x, int m, int n, double *y)
{
    for (int k = 0; k < n; ++k)
        floor_softmax_column(y + (size_t)k * m, x + (size_t)k * m, m);
}

void floor_cdf_remap(const double *x, int n, double *y)
{
    int hist[256];
    double tab[256];
    memset(hist, 0, sizeof hist);
    for (int i = 0; i < n; ++i) {
        if (!(x[i] > -1.0 && x[i] < 256.0))
            return;
        ++hist[(int)x[i]];
    }
    int run = 0;
    for (int k = 0; k < 256; ++k) {
        run += hist[k];
        tab[k] = (double)run / (double)n;
    }
    for (int i = 0; i < n; ++i)
        y[i] = tab[(int)x[i]];
}

void floor_gibbs_init(floor_gibbs_plan *p, int D, int K, int J)
{
    const size_t most = (size_t)(J > K ? J : K);
    p->D = D;
    p->K = K;
    p->J = J;
    p->col = (int *)malloc(sizeof(int) * (size_t)D);
    p->members = (int *)malloc(sizeof(int) * (size_t)D);
    p->first = (int *)malloc(sizeof(int) * (size_t)(K + 1));
    p->state = (int *)malloc(sizeof(int) * (size_t)K);
    p->drawn = (int *)malloc(sizeof(int) * (size_t)(K + D));
    p->term = (double *)malloc(sizeof(double) * (size_t)D);
    p->w = (double *)malloc(sizeof(double) * most);
    p->cum = (double *)malloc(sizeof(double) * most);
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

void floor_gibbs_free(floor_gibbs_plan *p)
{
    free(p->col);
    free(p->members);
    free(p->first);
    free(p->state);
    free(p->drawn);
    free(p->term);
    free(p->w);
    free(p->cum);
}

static inline int floor_draw(const double *w, double *cum, int n)
{
    cum[0] = w[0];
    for (int i = 1; i < n; ++i)
        cum[i] = cum[i - 1] + w[i];
    const double u = (double)rand() / 2147483647.0;
    int i = 0;
    while (i < n && u >= cum[i])
        ++i;
    return i < n ? i : n - 1;
}

static inline double floor_gauss(const double *x, const double *mu, const double *sigma, int d,
                                 int e)
{
    const double z = (x[d] - mu[e]) / sigma[e];
    return -0.5 * z * z - log(sigma[e]);
}

double floor_gibbs(const floor_gibbs_plan *p, const double *x, const double *mu,
                          const double *sigma, const double *a, const double *b, int sweeps)
{
    const int D = p->D, K = p->K, J = p->J;
    const double half_log_2pi = -0.5 * log(6.283185307179586);
    double *term = p->term, *w = p->w, *cum = p->cum;
    double keep = 0.0;
    for (int i = 0; i < sweeps; ++i) {
        for (int k = 0; k < K; ++k) {
            for (int j = 0; j < J; ++j) {
                if (j == 0)
                    for (int d = 0; d < D; ++d)
                        term[d] = floor_gauss(x, mu, sigma, d, d + D * p->col[d]) + half_log_2pi;
                else
                    for (int q = p->first[k]; q < p->first[k + 1]; ++q) {
                        const int d = p->members[q];
                        term[d] = floor_gauss(x, mu, sigma, d, d + D * (J * k + j)) + half_log_2pi;
                    }
                double t = 0.0;
                for (int d = 0; d < D; ++d)
                    t = t + term[d];
                w[j] = t;
            }
            for (int j = 0; j < J; ++j)
                w[j] = w[j] + log(libm_arg(b[k * J + j]));
            keep += floor_softmax_column(w, w, J);
            p->drawn[k] = floor_draw(w, cum, J);
        }
        for (int d = 0; d < D; ++d) {
            for (int k = 0; k < K; ++k)
                w[k] = floor_gauss(x, mu, sigma, d, d + D * (J * k + p->state[k]));
            for (int k = 0; k < K; ++k)
                w[k] = w[k] + log(libm_arg(a[d * K + k]));
            keep += floor_softmax_column(w, w, K);
            p->drawn[K + d] = floor_draw(w, cum, K);
        }
        keep += p->drawn[i % (K + D)];
    }
    return keep;
}

