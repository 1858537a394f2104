// sysinfo() as the deliverables see it in our tests. Linked into a test
// program ahead of the C library (or preloaded into octave-cli), it takes the
// place of the C library's sysinfo for every module the process loads. With
// STANDIN_SYSINFO unset it hands on the C library's figures; set to
// "TOTALRAM FREESWAP UNIT" it reports that memory instead (in units of UNIT
// bytes, as the kernel does), and set to "fail" it fails as a kernel
// without the call would. So a test chooses the machine a call sees.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>

extern "C" int sysinfo(struct sysinfo *info) __THROW
{
    static int (*libc_sysinfo)(struct sysinfo *);
    if (!libc_sysinfo)
        libc_sysinfo = (int (*)(struct sysinfo *))dlsym(RTLD_NEXT, "sysinfo");
    const char *script = getenv("STANDIN_SYSINFO");
    if (script && strcmp(script, "fail") == 0) {
        errno = ENOSYS;
        return -1;
    }
    const int status = libc_sysinfo(info);
    unsigned long totalram, freeswap;
    unsigned unit;
    if (status != 0 || !script)
        return status;
    if (sscanf(script, "%lu %lu %u", &totalram, &freeswap, &unit) != 3) {
        fprintf(stderr, "stand-in host: STANDIN_SYSINFO is neither fail nor three counts: %s\n",
                script);
        abort();
    }
    info->totalram = totalram;
    info->freeswap = freeswap;
    info->mem_unit = unit;
    return 0;
}
