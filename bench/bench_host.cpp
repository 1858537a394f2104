// The benchmarks of one build through the stand-in host: each function's
// call next to the no-op MEX-file (the host floor) and the C floor of
// floors.h, all in this process, medians of a few runs. Prints rows of the
// table of `make bench`, then the scaling table of gibbs_chain.
//   bench_host [--header] [--scaling-only | --no-scaling] [--reps N] [--only NAME]
// --only softmax, cdf_remap or gibbs_chain runs that function's rows alone
// (for profiling: perf record -g build/x86_64/bench/bench_host --only ...).
#include "standin_host.h"

#include "../tests/cpp/fixed_random.h"
#include "bench_table.h"
#include "floors.h"

#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <vector>

#if defined(MEX_ARCH_i386)
static const char *const build_name = "stand-in i386";
static const bool has_targets = false;  // the targets are set on x86_64
#else
static const char *const build_name = "stand-in x86_64";
static const bool has_targets = true;
#endif

static volatile double sink;

static void die(const char *what, const char *detail)
{
    fprintf(stderr, "bench_host: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    exit(1);
}

static sh_module *load(const char *path)
{
    sh_module *m = sh_load(path);
    if (!m)
        die("cannot load", sh_load_error());
    return m;
}

// One call through the host: seconds, outputs destroyed outside the timing.
static double timed_call(sh_module *m, int nlhs, std::vector<const mxArray *> in)
{
    mxArray *out[2] = {nullptr, nullptr};
    sh_result res;
    const double t0 = bench_now();
    sh_call(m, nlhs, out, (int)in.size(), in.data(), &res);
    const double t = bench_now() - t0;
    if (res.failed)
        die("call failed", res.error);
    for (int i = 0; i < nlhs; ++i)
        sh_destroy(out[i]);
    return t;
}

template <class F> static double timed(F f)
{
    const double t0 = bench_now();
    f();
    return bench_now() - t0;
}

// Medians of the seconds of each contender, run in turn within every round
// so that a slow spell of the machine falls on all of them alike. Round 0
// warms up and is not counted.
static std::vector<double> medians(const std::vector<std::function<double()>> &contenders,
                                   int reps)
{
    const size_t n = contenders.size();
    std::vector<std::vector<double>> t(n, std::vector<double>(reps));
    for (int r = 0; r <= reps; ++r)
        for (size_t c = 0; c < n; ++c) {
            const double v = contenders[c]();
            if (r > 0)
                t[c][r - 1] = v;
        }
    std::vector<double> m(n);
    for (size_t c = 0; c < n; ++c)
        m[c] = bench_median(t[c].data(), reps);
    return m;
}

static sh_module *m_softmax, *m_cdf, *m_gibbs, *m_noop;

static void bench_softmax(int M, int N, int reps)
{
    const int n = M * N;
    Gen g{1};
    mxArray *x = sh_double(M, N, nullptr);
    double *xp = mxGetPr(x);
    for (int i = 0; i < n; ++i)
        xp[i] = g.normal();
    std::vector<double> y(n);
    const std::vector<double> t = medians({[&] { return timed_call(m_softmax, 1, {x}); },
                                           [&] { return timed_call(m_noop, 1, {x}); },
                                           [&] { return timed([&] { floor_exp(xp, n, y.data()); }); }},
                                          reps);
    const double t_mex = t[0], t_noop = t[1], t_floor = t[2];
    sink = y[n / 2];
    char size[32];
    snprintf(size, sizeof size, "%dx%d", M, N);
    const double ns = 1e9 / n;
    bench_row("softmax", size, build_name, "ns/elem", t_mex * ns, t_noop * ns, t_floor * ns, NAN,
              has_targets ? '<' : 0, 1.2, 0, 0);
    sh_destroy(x);
}

static void bench_cdf_remap(int side, int reps)
{
    const int n = side * side;
    Gen g{2};
    mxArray *x = sh_double(side, side, nullptr);
    double *xp = mxGetPr(x);
    for (int i = 0; i < n; ++i)
        xp[i] = (double)g.below(256) + 0.999 * g.uniform();
    std::vector<double> y(n);
    const std::vector<double> t =
        medians({[&] { return timed_call(m_cdf, 1, {x}); },
                 [&] { return timed_call(m_noop, 1, {x}); },
                 [&] { return timed([&] { floor_count_lookup(xp, n, y.data()); }); }},
                reps);
    const double t_mex = t[0], t_noop = t[1], t_floor = t[2];
    sink = y[n / 2];
    char size[32];
    snprintf(size, sizeof size, "%dx%d", side, side);
    const double ns = 1e9 / n;
    bench_row("cdf_remap", size, build_name, "ns/elem", t_mex * ns, t_noop * ns, t_floor * ns,
              NAN, has_targets ? '<' : 0, 1.5, 0, 0);
    sh_destroy(x);
}

// The benchmark model of bench_gibbs_chain.m: J*K well separated means,
// values drawn around them, deviations in 0.5..1.5, normalised priors.
struct GibbsModel {
    int D, K, J, samples;
    mxArray *x, *mu, *sigma, *a, *b, *s;
    GibbsModel(int D_, int K_, int J_, int samples_) : D(D_), K(K_), J(J_), samples(samples_)
    {
        Gen g{3};
        const int JK = J * K;
        std::vector<double> centre(JK);
        for (double &c : centre)
            c = 3.0 * g.normal();
        x = sh_double(D, 1, nullptr);
        mu = sh_double(D, JK, nullptr);
        sigma = sh_double(D, JK, nullptr);
        a = sh_double(K, D, nullptr);
        b = sh_double(J, K, nullptr);
        s = sh_double(1, 1, nullptr);
        double *xp = mxGetPr(x), *mp = mxGetPr(mu), *sp = mxGetPr(sigma);
        for (int d = 0; d < D; ++d)
            xp[d] = centre[J * g.below(K) + g.below(J)] + 0.5 * g.normal();
        for (int c = 0; c < JK; ++c)
            for (int d = 0; d < D; ++d) {
                mp[d + D * c] = centre[c] + 0.1 * g.normal();
                sp[d + D * c] = 0.5 + g.uniform();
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
        priors(mxGetPr(a), K, D);
        priors(mxGetPr(b), J, K);
        mxGetPr(s)[0] = samples;
    }
    ~GibbsModel()
    {
        for (mxArray *m : {x, mu, sigma, a, b, s})
            sh_destroy(m);
    }
    std::vector<const mxArray *> inputs() const { return {x, mu, sigma, a, b, s}; }
};

struct GibbsTimes {
    double mex, noop, floor_v;  // seconds per sweep
};

static GibbsTimes time_gibbs(const GibbsModel &m, int reps, bool with_noop)
{
    floor_gibbs_plan p;
    floor_gibbs_init(&p, m.D, m.K, m.J);
    double keep = 0.0;
    const std::vector<const mxArray *> in = m.inputs();
    std::vector<std::function<double()>> c = {
        [&] { return timed_call(m_gibbs, 2, in); },
        [&] {
            return timed([&] {
                keep += floor_gibbs(&p, mxGetPr(m.x), mxGetPr(m.mu), mxGetPr(m.sigma),
                                    mxGetPr(m.a), mxGetPr(m.b), m.samples);
            });
        }};
    if (with_noop)
        c.push_back([&] { return timed_call(m_noop, 2, in); });
    const std::vector<double> t = medians(c, reps);
    sink = keep;
    floor_gibbs_free(&p);
    GibbsTimes g;
    g.mex = t[0] / m.samples;
    g.floor_v = t[1] / m.samples;
    g.noop = with_noop ? t[2] / m.samples : NAN;
    return g;
}

static void bench_gibbs(int D, int K, int J, int samples, int reps)
{
    GibbsModel m(D, K, J, samples);
    const GibbsTimes t = time_gibbs(m, reps, true);
    char size[48];
    snprintf(size, sizeof size, "%d,%d,%d,%d", D, K, J, samples);
    bench_row("gibbs_chain", size, build_name, "us/sweep", 1e6 * t.mex, 1e6 * t.noop,
              1e6 * t.floor_v, NAN, has_targets ? '<' : 0, 1.3, 0, 0);
}

// Time per sweep as D, K and J each double twice from a base case. Linear
// growth shows as a second step twice the first; the ratio to the floor,
// whose cost is linear in each by construction, stays put.
static void gibbs_scaling(int reps)
{
    const int base[3] = {200, 10, 3};
    const int samples = 50;
    printf("\ngibbs_chain scaling, %s, %d sweeps, median of %d runs\n", build_name, samples, reps);
    printf("%-6s %5s %4s %3s  %10s %10s %9s  %s\n", "double", "D", "K", "J", "us/sweep",
           "floor", "ours/floor", "step 2 / step 1 (2 = linear, 4 = quadratic)");
    for (int which = 0; which < 3; ++which) {
        double t[3];
        for (int step = 0; step < 3; ++step) {
            int size[3] = {base[0], base[1], base[2]};
            size[which] <<= step;
            GibbsModel m(size[0], size[1], size[2], samples);
            const GibbsTimes g = time_gibbs(m, reps, false);
            t[step] = g.mex;
            char growth[64] = "";
            if (step == 2)
                snprintf(growth, sizeof growth, "%.2f", (t[2] - t[1]) / (t[1] - t[0]));
            static const char *const names[3] = {"D", "K", "J"};
            printf("%-6s %5d %4d %3d  %10.1f %10.1f %9.2f  %s\n", step ? names[which] : "base",
                   size[0], size[1], size[2], 1e6 * g.mex, 1e6 * g.floor_v, g.mex / g.floor_v,
                   growth);
        }
    }
    fflush(stdout);
}

int main(int argc, char **argv)
{
    bool header = false, scaling = true, main_rows = true;
    int reps = 7;
    const char *only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--header"))
            header = true;
        else if (!strcmp(argv[i], "--no-scaling"))
            scaling = false;
        else if (!strcmp(argv[i], "--scaling-only"))
            main_rows = false;
        else if (!strcmp(argv[i], "--reps") && i + 1 < argc)
            reps = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i], scaling = false;
        else
            die("unknown argument", argv[i]);
    }
    if (reps < 1)
        reps = 1;
    // A host keeps the memory it reuses: without this every large result
    // would come from fresh pages of the kernel, faulted in by whoever
    // writes first, and the no-op call, which writes nothing, would not pay
    // for them. From the heap, calloc clears each result itself.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    m_softmax = load(SOFTMAX_MEX);
    m_cdf = load(CDF_REMAP_MEX);
    m_gibbs = load(GIBBS_CHAIN_MEX);
    m_noop = load(BENCH_NOOP_MEX);

    if (header)
        bench_header();
    auto wanted = [&](const char *name) { return !only || !strcmp(only, name); };
    if (main_rows) {
        if (wanted("softmax")) {
            bench_softmax(1000, 10000, reps);
            bench_softmax(10, 1000000, reps);
        }
        if (wanted("cdf_remap"))
            bench_cdf_remap(4096, reps);
        if (wanted("gibbs_chain")) {
            bench_gibbs(1000, 20, 4, 100, reps);
            bench_gibbs(200, 10, 3, 200, reps);
        }
    }
    if (scaling)
        gibbs_scaling(reps);
    return 0;
}
