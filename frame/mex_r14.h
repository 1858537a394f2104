// The subset of the R14 external-interface API that our deliverables call,
// declared from its documented behaviour.  Sizes are int in this API.
// The stand-in host in standin_host/ implements exactly these operations.
#ifndef MEX_R14_H
#define MEX_R14_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

int mxGetM(const mxArray *a);
int mxGetN(const mxArray *a);
double *mxGetPr(const mxArray *a);
bool mxIsDouble(const mxArray *a);
bool mxIsSparse(const mxArray *a);
bool mxIsComplex(const mxArray *a);
double mxGetScalar(const mxArray *a);
mxArray *mxCreateDoubleMatrix(int m, int n, mxComplexity flag);
int mxGetNumberOfDimensions(const mxArray *a);
const int *mxGetDimensions(const mxArray *a);
int mxSetDimensions(mxArray *a, const int *dims, int ndims);
void *mxMalloc(size_t n);
void mxFree(void *p);

void mexErrMsgTxt(const char *msg) __attribute__((noreturn));
int mexPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
