// Lambdas that the kernels' loops call, inlined under Clang as Highway
// inlines its HWY_INLINE functions (a lambda cannot be declared inline).
// Clang 14 left some as a call each time: the rounds of the regrouped
// integer chains on every target and of the long floating-point chains on
// AVX-512 and the portable target, a tile step's group edge on AVX-512 and
// AVX2, an element group's lane totals from 256 iterations on. GCC inlines
// them all by itself; forced, it inlines them earlier, which changes its
// instruction schedule in the tuned kernels. Written after the parameter
// list (after HWY_ATTR where the lambda has one); scripts/check-inlining
// lists what is left as a call.
#pragma once

#if defined(__clang__) && defined(__OPTIMIZE__)
#define KORVANTA_LAMBDA_INLINE __attribute__((always_inline))
#else
#define KORVANTA_LAMBDA_INLINE
#endif
