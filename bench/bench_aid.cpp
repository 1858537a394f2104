// What bench/bench_octave.m takes from C++, so that the Octave rows share
// the cases, inputs, floors and table of the stand-in host's program:
//   n = bench_aid ('cases')
//   [function, count, inputs] = bench_aid ('case', i)
//       the i-th case's inputs (a cell), its count of elements or sweeps
//   t = bench_aid ('floor', function, inputs{:})   seconds of one run
//   bench_aid ('header')
//   bench_aid ('row', i, ours, noop, floor, peer)  in the case's unit
//   models = bench_aid ('sweep models')   D, K, J of the time per sweep
//   inputs = bench_aid ('model', D, K, J, samples)  the inputs (a cell)
//   bench_aid ('sweep header'), bench_aid ('sweep row', D, K, J, seconds)
#include <mex.h>

#include "bench_table.h"
#include "floors.h"

#include <string.h>

#include <vector>

static volatile double sink;

static const bench_case &case_of(const mxArray *i)
{
    const int n = (int)mxGetScalar(i);
    if (n < 1 || n > BENCH_CASES)
        mexErrMsgTxt("bench_aid: no such case");
    return bench_cases[n - 1];
}

static mxArray *matrix(int m, int n, double **p)
{
    mxArray *a = mxCreateDoubleMatrix(m, n, mxREAL);
    *p = mxGetPr(a);
    return a;
}

// The six inputs of gibbs_chain on the benchmark model, as a cell.
static mxArray *gibbs_inputs(int D, int K, int J, int samples)
{
    double *x, *mu, *sigma, *a, *b, *s;
    mxArray *in = mxCreateCellMatrix(1, 6);
    mxSetCell(in, 0, matrix(D, 1, &x));
    mxSetCell(in, 1, matrix(D, J * K, &mu));
    mxSetCell(in, 2, matrix(D, J * K, &sigma));
    mxSetCell(in, 3, matrix(K, D, &a));
    mxSetCell(in, 4, matrix(J, K, &b));
    mxSetCell(in, 5, matrix(1, 1, &s));
    gibbs_chain_model(D, K, J, 0.5, x, mu, sigma, a, b);
    s[0] = samples;
    return in;
}

static void make_case(const bench_case &c, mxArray *plhs[])
{
    double *x;
    mxArray *in;
    if (c.is_gibbs()) {
        in = gibbs_inputs(c.n[0], c.n[1], c.n[2], c.n[3]);
    } else {
        in = mxCreateCellMatrix(1, 1);
        mxSetCell(in, 0, matrix(c.n[0], c.n[1], &x));
        elementwise_input(c.function, x, c.n[0] * c.n[1]);
    }
    plhs[0] = mxCreateString(c.function);
    plhs[1] = mxCreateDoubleScalar(c.is_gibbs() ? c.n[3] : (double)c.n[0] * c.n[1]);
    plhs[2] = in;
}

static double time_floor(const char *function, int nrhs, const mxArray *prhs[])
{
    if (!strcmp(function, "gibbs_chain") && nrhs == 8) {
        const double t0 = bench_now();
        const int D = (int)mxGetM(prhs[2]);
        const int K = (int)(mxGetM(prhs[5]) * mxGetN(prhs[5]) / D);
        const int J = (int)(mxGetM(prhs[6]) * mxGetN(prhs[6]) / K);
        sink = floor_gibbs(D, K, J, mxGetPr(prhs[2]), mxGetPr(prhs[3]), mxGetPr(prhs[4]),
                           mxGetPr(prhs[5]), mxGetPr(prhs[6]), (int)mxGetScalar(prhs[7]));
        return bench_now() - t0;
    }
    // The floors of softmax and cdf_remap write into memory touched before
    // the timing, as in the stand-in host's program.
    static std::vector<double> y;
    const int m = (int)mxGetM(prhs[2]), n = (int)mxGetN(prhs[2]);
    if (y.size() < (size_t)m * n)
        y.resize((size_t)m * n);
    const double t0 = bench_now();
    if (!strcmp(function, "softmax") && nrhs == 3)
        floor_softmax(mxGetPr(prhs[2]), m, n, y.data());
    else if (!strcmp(function, "cdf_remap") && nrhs == 3)
        floor_cdf_remap(mxGetPr(prhs[2]), m * n, y.data());
    else
        mexErrMsgTxt("bench_aid: no floor of that name, or wrong inputs");
    sink = y[(size_t)m * n / 2];
    return bench_now() - t0;
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    char mode[16] = "", function[16] = "", line[1024];
    if (nrhs > 0)
        mxGetString(prhs[0], mode, sizeof mode);
    auto arg = [&](int i) { return (int)mxGetScalar(prhs[i]); };
    bench_keep_memory();
    if (!strcmp(mode, "cases")) {
        plhs[0] = mxCreateDoubleScalar(BENCH_CASES);
    } else if (!strcmp(mode, "case") && nrhs == 2 && nlhs == 3) {
        make_case(case_of(prhs[1]), plhs);
    } else if (!strcmp(mode, "floor") && nrhs >= 3) {
        mxGetString(prhs[1], function, sizeof function);
        plhs[0] = mxCreateDoubleScalar(time_floor(function, nrhs, prhs));
    } else if (!strcmp(mode, "header")) {
        bench_header(line, sizeof line);
        mexPrintf("%s", line);
    } else if (!strcmp(mode, "row") && nrhs == 6) {
        bench_row(line, sizeof line, case_of(prhs[1]), "octave x86_64", mxGetScalar(prhs[2]),
                  mxGetScalar(prhs[3]), mxGetScalar(prhs[4]), mxGetScalar(prhs[5]));
        mexPrintf("%s", line);
    } else if (!strcmp(mode, "sweep models")) {
        double *m;
        plhs[0] = matrix(SWEEP_MODELS, 3, &m);
        for (int i = 0; i < SWEEP_MODELS; ++i)
            for (int j = 0; j < 3; ++j)
                m[i + SWEEP_MODELS * j] = sweep_models[i][j];
    } else if (!strcmp(mode, "model") && nrhs == 5) {
        plhs[0] = gibbs_inputs(arg(1), arg(2), arg(3), arg(4));
    } else if (!strcmp(mode, "sweep header")) {
        sweep_header(line, sizeof line, "octave x86_64");
        mexPrintf("%s", line);
    } else if (!strcmp(mode, "sweep row") && nrhs == 5) {
        sweep_row(line, sizeof line, arg(1), arg(2), arg(3), mxGetScalar(prhs[4]));
        mexPrintf("%s", line);
    } else {
        mexErrMsgTxt("bench_aid: unknown mode or wrong inputs; see the usage in bench_aid.cpp");
    }
}
