#pragma once

// Hot loops are compiled for the baseline instruction set and again for AVX2;
// the loader picks the variant the processor supports. Only the vector width
// differs and contraction into fused multiply-adds is off for this library, so
// both variants give bit-identical results.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(DRAVELUNE_NO_VECTOR_CLONES)
#define DRAVELUNE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DRAVELUNE_VECTOR_CLONES
#endif

// The iterations of the next loop are independent (the rows it reads and
// writes never overlap), which the compiler cannot see through runtime offsets.
#if defined(__GNUC__) && !defined(__clang__)
#define DRAVELUNE_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#elif defined(__clang__)
#define DRAVELUNE_INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#else
#define DRAVELUNE_INDEPENDENT_ITERATIONS
#endif
