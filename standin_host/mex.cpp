// libmex of the stand-in host: the error and console operations, and the
// test side that loads a deliverable and runs one call of it.
#include "standin_host.h"
#include "standin_internal.h"

#include <dlfcn.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Loads a module with dlopen, then runs its entry point under setjmp so that an error raised
// inside it comes back to the test as a result. mexErrMsgTxt saves its text and jumps to sh_call,
// which turns the jump into a failed flag, while mexPrintf gathers output in a buffer that
// sh_console reads. The jump target, error text, slots and console are shared statics, so calls
// must run one at a time.
typedef void (*mex_function_t)(int, mxArray **, int, const mxArray **);
typedef const char *(*mex_version_t)(void);

struct sh_module {
    void *handle;
    mex_function_t fn;
    mex_version_t version;
};

static jmp_buf call_exit;
static int call_active;
static char error_text[512];
static char load_error[512];

static char *console;
static size_t console_len, console_cap;

void mexErrMsgTxt(const char *msg)
{
    if (!call_active) {
        fprintf(stderr, "stand-in host: mexErrMsgTxt outside a call: %s\n", msg);
        abort();
    }
    // The text is copied before the jump, since msg may point into a frame the jump abandons;
    // anything past 511 characters is cut.
    snprintf(error_text, sizeof error_text, "%s", msg ? msg : "");
    longjmp(call_exit, 1);
}

int mexPrintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // This pass only measures, and it uses up ap, hence the second va_start before the text is
    // written.
    int n = vsnprintf(NULL, 0, fmt, ap);
    va_end(ap);
    if (n < 0)
        return n;
    if (console_len + n + 1 > console_cap) {
        // Room for the terminator is counted, then doubled: a first print of 9 characters asks for
        // 20 bytes.
        console_cap = (console_len + n + 1) * 2;
        console = (char *)realloc(console, console_cap);
        if (!console)
            abort();
    }
    va_start(ap, fmt);
    vsnprintf(console + console_len, n + 1, fmt, ap);
    va_end(ap);
    // The terminator is left out of the length, so the next print overwrites it and the text stays
    // one string.
    console_len += n;
    if (getenv("STANDIN_ECHO"))
        fputs(console + console_len - n, stdout);
    return n;
}

const char *sh_console(void) { return console ? console : ""; }
void sh_console_clear(void)
{
    console_len = 0;
    if (console)
        console[0] = '\0';
}

sh_module *sh_load(const char *path)
{
    // RTLD_LOCAL keeps each module's mexFunction out of the global scope, so several can be loaded
    // together.
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        snprintf(load_error, sizeof load_error, "%s", dlerror());
        return NULL;
    }
    sh_module *m = (sh_module *)calloc(1, sizeof *m);
    m->handle = h;
    m->fn = (mex_function_t)dlsym(h, "mexFunction");
    m->version = (mex_version_t)dlsym(h, "mexVersion");
    if (!m->fn || !m->version) {
        snprintf(load_error, sizeof load_error, "%s: mexFunction or mexVersion missing", path);
        dlclose(h);
        free(m);
        return NULL;
    }
    return m;
}

const char *sh_load_error(void) { return load_error; }

void sh_unload(sh_module *m)
{
    if (!m)
        return;
    dlclose(m->handle);
    free(m);
}

const char *sh_module_version(sh_module *m) { return m->version(); }
void *sh_module_symbol(sh_module *m, const char *name) { return dlsym(m->handle, name); }

// Kept outside the frame that calls setjmp, so nothing depends on locals
// surviving the jump.
static mxArray **slots;
static int n_slots;

int sh_call(sh_module *m, int nlhs, mxArray **plhs, int nrhs, const mxArray **prhs,
            sh_result *result)
{
    memset(result, 0, sizeof *result);
    // The host always offers at least one slot, where a call without
    // outputs may leave its answer.
    n_slots = nlhs > 0 ? nlhs : 1;
    slots = (mxArray **)calloc(n_slots, sizeof *slots);
    error_text[0] = '\0';
    sh__set_end_call(mexErrMsgTxt);
    sh__begin_call();
    call_active = 1;
    int failed = 0;
    if (setjmp(call_exit) == 0)
        m->fn(nlhs, slots, nrhs, prhs);
    else
        failed = 1;
    // From here on, mexErrMsgTxt aborts instead of jumping back into the setjmp above.
    call_active = 0;
    sh__end_call(slots, nlhs > 0 ? nlhs : 0, failed, &result->live_blocks,
                 &result->arrays_created);
    // After a failure the caller gets NULL for each requested output, even where the module had
    // already filled the slot.
    for (int i = 0; i < nlhs; ++i)
        plhs[i] = failed ? NULL : slots[i];
    free(slots);
    slots = NULL;
    result->failed = failed;
    if (failed)
        snprintf(result->error, sizeof result->error, "%s", error_text);
    return failed;
}
