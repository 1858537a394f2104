// Decodes fuzz bytes into one call of a deliverable: counts, classes,
// dimension lists, sparse and complex flags, and values. The layout is simple
// enough that the seeds in tests/fuzz/seeds/ are written by make_seeds.py.
//
//   byte 0: output count (mod 4)     byte 1: input count (mod 8)
//   then per input:
//     class byte: mod 10: 0..7 the host classes, 8 sparse double, 9 complex double
//     ndims byte: 1 + (b mod 4)
//     one byte per dimension: below 250 it is b mod 7, else one of the big sizes
//     for sparse: one byte, the stored count (mod 4)
//     for double classes, one byte per element: below 40 a special value,
//     255 followed by 8 raw bytes, else a grid value (b - 40) / 4 - 10
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include "standin_host.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct ByteReader {
    const uint8_t *p;
    size_t n;
    uint8_t next() { return n ? (--n, *p++) : 0; }
};

static const double fuzz_specials[40] = {
    0.0, 1.0, -1.0, 0.5, NAN, INFINITY, -INFINITY, 1e308, -1e308, DBL_MAX,
    -DBL_MAX, DBL_MIN, 4.9e-324, -0.0, 2.9, 255.0, 255.9, 256.0, -0.7, -0.99,
    -1.5, 2147483647.0, 2147483648.0, -2147483649.0, 4294967296.0, 1e10, 3.0, 1000.0, 745.5, -1100.5,
    1e-300, 0.25, 12.9, 128.0, 7.0, 2.0, 354.891356446692, -354.891356446692, 1e300, -1e300};

static const int fuzz_big_dims[6] = {1000, 65536, 1 << 20, 1 << 30, INT_MAX, 0};

enum { FUZZ_MAX_ELEMENTS = 1 << 14, FUZZ_MAX_INPUTS = 8 };

struct FuzzCall {
    int nlhs, nrhs;
    mxArray *in[FUZZ_MAX_INPUTS];
};

// Builds the inputs; false when the bytes ask for an array too large to
// hold here (the host could not create it either).
static bool decode_call(const uint8_t *data, size_t size, FuzzCall *call)
{
    ByteReader r = {data, size};
    memset(call, 0, sizeof *call);
    call->nlhs = r.next() % 4;
    call->nrhs = r.next() % 8;
    for (int i = 0; i < call->nrhs; ++i) {
        int code = r.next() % 10;
        int ndims = 1 + r.next() % 4;
        int dims[4];
        long long numel = 1;
        for (int d = 0; d < ndims; ++d) {
            uint8_t b = r.next();
            dims[d] = b < 250 ? b % 7 : fuzz_big_dims[b - 250];
            numel = numel > INT_MAX ? numel * (dims[d] != 0) : numel * dims[d];
        }
        if (numel > FUZZ_MAX_ELEMENTS && code != 8)
            return false;
        mxArray *a;
        if (code == 8) {
            a = sh_sparse(dims[0], ndims > 1 ? dims[1] : 1, r.next() % 4);
        } else {
            sh_class cls = code == 9 ? SH_DOUBLE : (sh_class)code;
            a = sh_create(cls, ndims, dims, code == 9);
        }
        if (!a)
            return false;
        call->in[i] = a;
        if (code == SH_DOUBLE || code == 8 || code == 9) {
            double *pr = mxGetPr(a);
            int stored = code == 8 ? 0 : sh_numel(a);
            for (int e = 0; e < stored && r.n; ++e) {
                uint8_t b = r.next();
                if (b < 40) {
                    pr[e] = fuzz_specials[b];
                } else if (b == 255) {
                    uint8_t raw[8];
                    for (int k = 0; k < 8; ++k)
                        raw[k] = r.next();
                    memcpy(&pr[e], raw, 8);
                } else {
                    pr[e] = (b - 40) / 4.0 - 10.0;
                }
            }
            if (code == 9)
                for (int e = 0; e < stored; ++e)
                    sh_imag(a)[e] = pr[stored - 1 - e];
        }
    }
    return true;
}

static void free_call(FuzzCall *call)
{
    for (int i = 0; i < FUZZ_MAX_INPUTS; ++i)
        sh_destroy(call->in[i]);
}

#define FUZZ_CHECK(cond, ...)                                                   \
    do {                                                                        \
        if (!(cond)) {                                                          \
            fprintf(stderr, "fuzz check failed: %s: ", #cond);                  \
            fprintf(stderr, __VA_ARGS__);                                       \
            fputc('\n', stderr);                                                \
            abort();                                                            \
        }                                                                       \
    } while (0)

static bool one_of(const char *msg, const char *const *allowed)
{
    for (; *allowed; ++allowed)
        if (strcmp(msg, *allowed) == 0)
            return true;
    return false;
}

static sh_module *load_or_die(const char *path)
{
    sh_module *m = sh_load(path);
    if (!m) {
        fprintf(stderr, "cannot load %s: %s\n", path, sh_load_error());
        abort();
    }
    return m;
}

// Runs the call and checks what every deliverable promises on refusal: a
// fixed message, nothing handed back, no scratch left.
static bool run_call(sh_module *m, FuzzCall *call, mxArray **out, const char *const *messages,
                     sh_result *res)
{
    sh_console_clear();
    const mxArray *in[FUZZ_MAX_INPUTS];
    for (int i = 0; i < FUZZ_MAX_INPUTS; ++i)
        in[i] = call->in[i];
    sh_call(m, call->nlhs, out, call->nrhs, in, res);
    if (res->failed) {
        FUZZ_CHECK(one_of(res->error, messages), "unexpected message \"%s\"", res->error);
        FUZZ_CHECK(res->live_blocks == 0, "%d blocks live after refusal", res->live_blocks);
        for (int i = 0; i < call->nlhs; ++i)
            FUZZ_CHECK(out[i] == NULL, "output %d handed back after refusal", i);
        return false;
    }
    return true;
}

// One fuzz input: decode it, run the call unless skip() leaves it out, and
// hand a call that returned to check() along with its outputs.
typedef void (*fuzz_check_t)(const FuzzCall &call, mxArray *const *out, const sh_result &res);
typedef bool (*fuzz_skip_t)(const FuzzCall &call);

static int fuzz_one(sh_module *m, const uint8_t *data, size_t size,
                    const char *const *messages, fuzz_check_t check, fuzz_skip_t skip = NULL)
{
    FuzzCall call;
    if (decode_call(data, size, &call) && !(skip && skip(call))) {
        mxArray *out[4] = {0};
        sh_result res;
        if (run_call(m, &call, out, messages, &res))
            check(call, out, res);
        for (int i = 0; i < 4; ++i)
            sh_destroy(out[i]);
    }
    free_call(&call);
    return 0;
}

#endif
