// rand() as the deliverables see it in our tests. Linked into a test program
// ahead of the C library, it takes the place of the C library's rand for
// every module the program loads: scripted values first, then the C
// library's own generator, so srand() still seeds what follows.
#include "standin_host.h"

#include <dlfcn.h>
#include <stdlib.h>

static int *script;
static int script_len, script_pos;
static long calls;

extern "C" int rand(void) __THROW
{
    static int (*libc_rand)(void);
    ++calls;
    if (script_pos < script_len)
        return script[script_pos++];
    if (!libc_rand)
        libc_rand = (int (*)(void))dlsym(RTLD_NEXT, "rand");
    return libc_rand();
}

void sh_rand_script(const int *values, int n)
{
    free(script);
    script = NULL;
    script_len = script_pos = 0;
    if (n <= 0)
        return;
    script = (int *)malloc(sizeof(int) * n);
    for (int i = 0; i < n; ++i)
        script[i] = values[i];
    script_len = n;
}

void sh_rand_clear_script(void) { sh_rand_script(NULL, 0); }
long sh_rand_calls(void) { return calls; }
void sh_rand_reset_calls(void) { calls = 0; }
