// The C floors of floors.h, timed inside the Octave process that times our
// MEX-files, so that both are measured in the same process:
//   t = bench_floor ('exp', X, reps)          exp of every element
//   t = bench_floor ('count_lookup', X, reps) counting and lookup passes
//   t = bench_floor ('gibbs', x, mu, sigma, a, b, sweeps, reps)
// t holds the seconds of each of the reps runs. Every run writes into
// memory that an untimed first run has already touched.
#include <mex.h>

#include "floors.h"

#include <string.h>

static volatile double sink;

static mxArray *times_out(int reps, double **t)
{
    mxArray *out = mxCreateDoubleMatrix(1, reps, mxREAL);
    *t = mxGetPr(out);
    return out;
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    char mode[32];
    if (nrhs < 3 || nlhs > 1 || mxGetString(prhs[0], mode, sizeof mode) != 0)
        mexErrMsgTxt("bench_floor: see the usage at the top of bench_floor.cpp");
    const int reps = (int)mxGetScalar(prhs[nrhs - 1]);
    if (reps < 1)
        mexErrMsgTxt("bench_floor: reps must be at least 1");
    double *t;

    if (!strcmp(mode, "exp") || !strcmp(mode, "count_lookup")) {
        const double *x = mxGetPr(prhs[1]);
        const int n = (int)(mxGetM(prhs[1]) * mxGetN(prhs[1]));
        double *y = (double *)mxMalloc(sizeof(double) * (size_t)(n > 0 ? n : 1));
        void (*f)(const double *, int, double *) =
            !strcmp(mode, "exp") ? floor_exp : floor_count_lookup;
        f(x, n, y);
        plhs[0] = times_out(reps, &t);
        for (int r = 0; r < reps; ++r) {
            const double t0 = bench_now();
            f(x, n, y);
            t[r] = bench_now() - t0;
        }
        sink = y[n / 2];
        mxFree(y);
        return;
    }
    if (!strcmp(mode, "gibbs") && nrhs == 8) {
        const int D = (int)mxGetM(prhs[1]);
        const int K = (int)(mxGetM(prhs[4]) * mxGetN(prhs[4]) / D);
        const int J = (int)(mxGetM(prhs[5]) * mxGetN(prhs[5]) / K);
        const int sweeps = (int)mxGetScalar(prhs[6]);
        floor_gibbs_plan p;
        floor_gibbs_init(&p, D, K, J);
        const double *x = mxGetPr(prhs[1]), *mu = mxGetPr(prhs[2]), *sigma = mxGetPr(prhs[3]);
        const double *a = mxGetPr(prhs[4]), *b = mxGetPr(prhs[5]);
        double keep = floor_gibbs(&p, x, mu, sigma, a, b, 1);
        plhs[0] = times_out(reps, &t);
        for (int r = 0; r < reps; ++r) {
            const double t0 = bench_now();
            keep += floor_gibbs(&p, x, mu, sigma, a, b, sweeps);
            t[r] = bench_now() - t0;
        }
        sink = keep;
        floor_gibbs_free(&p);
        return;
    }
    mexErrMsgTxt("bench_floor: unknown mode or wrong number of inputs");
}
