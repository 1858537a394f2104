// Passing a double from memory to the C library's exp and log.
#ifndef LIBM_ARG_H
#define LIBM_ARG_H

// The 32-bit ABI passes a double on the stack. Copied there straight from
// an array, GCC pushes it as two 32-bit halves, and the callee's 64-bit load
// of it then waits until both stores have left the store buffer: on the
// machines we measured, exp and log took about twice their time. Held in an
// SSE register first, the value is stored in one piece. The value is
// unchanged; elsewhere this compiles to nothing.
static inline double libm_arg(double v)
{
#if defined(__i386__) && defined(__SSE2_MATH__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

#endif
