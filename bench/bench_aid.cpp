// What bench/bench_octave.m takes from C++, so that the Octave rows share
// the cases, inputs, floors and table of the stand-in host's program:
//   n = bench_aid ('cases')
//   [function, label, unit, count, inputs] = bench_aid ('case', i)
//       the i-th row's inputs (a cell) and its count of elements or sweeps
//   t = bench_aid ('floor', function, inputs{:})   seconds of one run
//   bench_aid ('header')
//   bench_aid ('row', function, label, unit, ours, noop, floor, peer)
#include <mex.h>

#include "bench_models.h"
#include "bench_table.h"
#include "floors.h"

#include <stdlib.h>
#include <string.h>

static volatile double sink;

// The floors of softmax and cdf_remap write here, into memory that earlier
// runs have touched, as the stand-in host's program does.
static double *out_buf;
static size_t out_cap;

static void free_out_buf(void) { free(out_buf); }

static double *out_of(size_t n)
{
    if (n > out_cap) {
        free(out_buf);
        out_buf = (double *)calloc(n, sizeof(double));
        if (!out_buf)
            mexErrMsgTxt("bench_aid: out of memory");
        out_cap = n;
        mexAtExit(free_out_buf);
    }
    return out_buf;
}

static void text_of(const mxArray *a, char *buf, size_t n)
{
    if (!a || mxGetString(a, buf, n) != 0)
        mexErrMsgTxt("bench_aid: expected a string; see the usage in bench_aid.cpp");
}

static mxArray *matrix(int m, int n, double **p)
{
    mxArray *a = mxCreateDoubleMatrix(m, n, mxREAL);
    *p = mxGetPr(a);
    return a;
}

static void make_case(int i, int nlhs, mxArray *plhs[])
{
    if (i < 1 || i > BENCH_CASES || nlhs != 5)
        mexErrMsgTxt("bench_aid: no such case, or not five outputs");
    const bench_case &c = bench_cases[i - 1];
    char label[48];
    bench_case_label(c, label, sizeof label);
    plhs[0] = mxCreateString(c.function);
    plhs[1] = mxCreateString(label);
    plhs[2] = mxCreateString(bench_case_unit(c));
    mxArray *in;
    double count;
    if (bench_is_gibbs(c)) {
        const int D = c.n[0], K = c.n[1], J = c.n[2];
        double *x, *mu, *sigma, *a, *b, *s;
        in = mxCreateCellMatrix(1, 6);
        mxSetCell(in, 0, matrix(D, 1, &x));
        mxSetCell(in, 1, matrix(D, J * K, &mu));
        mxSetCell(in, 2, matrix(D, J * K, &sigma));
        mxSetCell(in, 3, matrix(K, D, &a));
        mxSetCell(in, 4, matrix(J, K, &b));
        mxSetCell(in, 5, matrix(1, 1, &s));
        gibbs_chain_model(D, K, J, 0.5, x, mu, sigma, a, b);
        count = s[0] = c.n[3];
    } else {
        double *x;
        in = mxCreateCellMatrix(1, 1);
        mxSetCell(in, 0, matrix(c.n[0], c.n[1], &x));
        count = (double)c.n[0] * c.n[1];
        if (!strcmp(c.function, "softmax"))
            softmax_input(x, (int)count);
        else
            cdf_remap_input(x, (int)count);
    }
    plhs[3] = mxCreateDoubleScalar(count);
    plhs[4] = in;
}

static double time_floor(const char *function, int nrhs, const mxArray *prhs[])
{
    if (!strcmp(function, "gibbs_chain") && nrhs == 8) {
        const int D = (int)mxGetM(prhs[2]);
        const int K = (int)(mxGetM(prhs[5]) * mxGetN(prhs[5]) / D);
        const int J = (int)(mxGetM(prhs[6]) * mxGetN(prhs[6]) / K);
        floor_gibbs_plan p;
        floor_gibbs_init(&p, D, K, J);
        const double t0 = bench_now();
        sink = floor_gibbs(&p, mxGetPr(prhs[2]), mxGetPr(prhs[3]), mxGetPr(prhs[4]),
                           mxGetPr(prhs[5]), mxGetPr(prhs[6]), (int)mxGetScalar(prhs[7]));
        const double t = bench_now() - t0;
        floor_gibbs_free(&p);
        return t;
    }
    if (nrhs != 3)
        mexErrMsgTxt("bench_aid: wrong inputs for floor");
    const int m = (int)mxGetM(prhs[2]), n = (int)mxGetN(prhs[2]);
    const double *x = mxGetPr(prhs[2]);
    double *y = out_of((size_t)m * n);
    const double t0 = bench_now();
    if (!strcmp(function, "softmax"))
        floor_softmax(x, m, n, y);
    else if (!strcmp(function, "cdf_remap"))
        floor_cdf_remap(x, m * n, y);
    else
        mexErrMsgTxt("bench_aid: no floor of that name");
    const double t = bench_now() - t0;
    sink = y[(size_t)m * n / 2];
    return t;
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    char mode[16], function[32], label[48], unit[16], line[1024];
    text_of(nrhs > 0 ? prhs[0] : nullptr, mode, sizeof mode);
    if (!strcmp(mode, "cases")) {
        plhs[0] = mxCreateDoubleScalar(BENCH_CASES);
    } else if (!strcmp(mode, "case") && nrhs == 2) {
        make_case((int)mxGetScalar(prhs[1]), nlhs, plhs);
    } else if (!strcmp(mode, "floor") && nrhs >= 3) {
        text_of(prhs[1], function, sizeof function);
        plhs[0] = mxCreateDoubleScalar(time_floor(function, nrhs, prhs));
    } else if (!strcmp(mode, "header")) {
        bench_header(line, sizeof line);
        mexPrintf("%s", line);
    } else if (!strcmp(mode, "row") && nrhs == 8) {
        text_of(prhs[1], function, sizeof function);
        text_of(prhs[2], label, sizeof label);
        text_of(prhs[3], unit, sizeof unit);
        bench_row(line, sizeof line, function, label, "octave x86_64", unit,
                  mxGetScalar(prhs[4]), mxGetScalar(prhs[5]), mxGetScalar(prhs[6]),
                  mxGetScalar(prhs[7]));
        mexPrintf("%s", line);
    } else {
        mexErrMsgTxt("bench_aid: unknown mode or wrong inputs; see the usage in bench_aid.cpp");
    }
}
