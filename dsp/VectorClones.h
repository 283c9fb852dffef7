#pragma once

// Hot loops are compiled for the baseline instruction set and again for AVX2, and each call
// runs the variant the processor supports. Only the vector width differs and contraction
// into fused multiply-adds is off for this library, so both variants give bit-identical
// results.
//
// The dispatch is written out rather than left to target_clones, which needs the ELF
// loader's indirect functions and so does not exist for Windows:
//
//   DRAVELUNE_VECTOR_KERNEL(void, Scale, (double* __restrict x, double s, int n), (x, s, n))
//   {
//     for (int i = 0; i < n; ++i)
//       x[i] *= s;
//   }
//
// defines Scale(x, s, n). The body following the macro is inlined into an AVX2 and a
// baseline copy; always-inline helpers it calls are compiled into each copy too.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(DRAVELUNE_NO_VECTOR_CLONES)

namespace dravelune_vector
{
// Asked once; __builtin_cpu_supports also checks that the system saves the AVX registers.
inline const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
} // namespace dravelune_vector

#define DRAVELUNE_VECTOR_KERNEL(result, name, params, args)                                                            \
  [[gnu::always_inline]] static inline result name##Body params;                                                       \
  [[gnu::target("avx2")]] static result name##Avx2 params { return name##Body args; }                                  \
  static result name##Baseline params { return name##Body args; }                                                      \
  result name params { return dravelune_vector::kHasAvx2 ? name##Avx2 args : name##Baseline args; }                    \
  [[gnu::always_inline]] static inline result name##Body params

#else

#define DRAVELUNE_VECTOR_KERNEL(result, name, params, args) result name params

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
