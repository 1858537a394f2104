// The floors of floors.h make the calls the functions they bound make:
// the exp and log calls of softmax and of a gibbs_chain sweep, counted by
// count_libm.c on both sides, and the sweep's rand() calls, counted by the
// stand-in host. The divisions go with them: one per exp (the softmax
// normalisation), one per log of a deviation (its Gaussian term) and one
// per rand() (the uniform number). When a function changes its calls, this
// test fails until its floor follows.
#include "standin_host.h"

#include "bench_models.h"
#include "floors.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
extern long libm_exp_calls, libm_log_calls, libm_log_calls_split;
extern double libm_log_split;
}

namespace {

struct Counts {
    long exps, deviation_logs, prior_logs, rands;
    bool operator==(const Counts &o) const
    {
        return exps == o.exps && deviation_logs == o.deviation_logs &&
               prior_logs == o.prior_logs && rands == o.rands;
    }
};

std::ostream &operator<<(std::ostream &os, const Counts &c)
{
    return os << c.exps << " exp, " << c.deviation_logs << " log of deviations, "
              << c.prior_logs << " log of priors, " << c.rands << " rand";
}

// The models' deviations start at 1.25; their priors are at most 1.
const double sigma_low = 1.25;

template <class F> Counts counted(F f)
{
    libm_exp_calls = libm_log_calls = libm_log_calls_split = 0;
    libm_log_split = 1.125;
    sh_rand_reset_calls();
    f();
    return {libm_exp_calls, libm_log_calls_split, libm_log_calls - libm_log_calls_split,
            sh_rand_calls()};
}

Counts operator-(const Counts &a, const Counts &b)
{
    return {a.exps - b.exps, a.deviation_logs - b.deviation_logs, a.prior_logs - b.prior_logs,
            a.rands - b.rands};
}

sh_module *loaded(const char *path)
{
    sh_module *m = sh_load(path);
    EXPECT_NE(m, nullptr) << sh_load_error();
    return m;
}

void call(sh_module *m, int nlhs, std::vector<const mxArray *> in)
{
    mxArray *out[2] = {nullptr, nullptr};
    sh_result res;
    sh_call(m, nlhs, out, (int)in.size(), in.data(), &res);
    ASSERT_FALSE(res.failed) << res.error;
    for (int i = 0; i < nlhs; ++i)
        sh_destroy(out[i]);
}

TEST(FloorCounts, SoftmaxFloorMakesTheExpCallsOfSoftmax)
{
    sh_module *m = loaded(SOFTMAX_MEX);
    ASSERT_NE(m, nullptr);
    const int shapes[][2] = {{1, 1}, {7, 3}, {64, 2}, {0, 5}};
    for (const auto &s : shapes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        mxArray *x = sh_double(s[0], s[1], nullptr);
        elementwise_input("softmax", mxGetPr(x), s[0] * s[1]);
        std::vector<double> y(s[0] * s[1] + 1);
        const Counts ours = counted([&] { call(m, 1, {x}); });
        const Counts floor_c = counted([&] { floor_softmax(mxGetPr(x), s[0], s[1], y.data()); });
        EXPECT_EQ(ours.exps, (long)s[0] * s[1]);
        EXPECT_EQ(ours, floor_c);
        sh_destroy(x);
    }
}

TEST(FloorCounts, GibbsFloorMakesTheCallsOfASweep)
{
    sh_module *m = loaded(GIBBS_CHAIN_MEX);
    ASSERT_NE(m, nullptr);
    // D, K, J: one of each, several components per state and the reverse,
    // one state per component, more components than values.
    const int models[][3] = {{1, 1, 1}, {9, 3, 2}, {12, 2, 5}, {40, 5, 3}, {25, 4, 1}, {3, 6, 2}};
    for (const auto &md : models) {
        const int D = md[0], K = md[1], J = md[2];
        SCOPED_TRACE(testing::Message() << "D " << D << ", K " << K << ", J " << J);
        mxArray *x = sh_double(D, 1, nullptr), *mu = sh_double(D, J * K, nullptr);
        mxArray *sigma = sh_double(D, J * K, nullptr), *a = sh_double(K, D, nullptr);
        mxArray *b = sh_double(J, K, nullptr);
        gibbs_chain_model(D, K, J, sigma_low, mxGetPr(x), mxGetPr(mu), mxGetPr(sigma),
                          mxGetPr(a), mxGetPr(b));
        mxArray *one = sh_double(1, 1, nullptr), *three = sh_double(1, 1, nullptr);
        mxGetPr(one)[0] = 1;
        mxGetPr(three)[0] = 3;
        // Two sweeps: the calls of three less those of one, which drops
        // the initial draws.
        const Counts ours = counted([&] { call(m, 2, {x, mu, sigma, a, b, three}); }) -
                            counted([&] { call(m, 2, {x, mu, sigma, a, b, one}); });
        const Counts floor_c = counted([&] {
            floor_gibbs(D, K, J, mxGetPr(x), mxGetPr(mu), mxGetPr(sigma), mxGetPr(a),
                        mxGetPr(b), 2);
        });
        EXPECT_GT(ours.deviation_logs, 0);
        EXPECT_GT(ours.prior_logs, 0);
        EXPECT_EQ(ours, floor_c);
        for (mxArray *v : {x, mu, sigma, a, b, one, three})
            sh_destroy(v);
    }
}

}  // namespace
