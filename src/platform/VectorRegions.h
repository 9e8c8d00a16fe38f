// Regions of code built for wider vector units than the build's baseline,
// taken where the processor has them (each caller checks). GCC and clang
// each mark such a region their own way, so that both build, and run, the
// same paths.
//
// VECTOR_TARGET_BEGIN("avx2") ... VECTOR_TARGET_END: the functions between
// are built for those units. Under clang a region also keeps multiplies and
// adds apart, as the plain code has them (its default would fuse them where
// the units allow); under GCC that is VECTOR_EXACT's to ask.
// VECTOR_EXACT_BEGIN ... VECTOR_EXACT_END: no fused multiply-adds between,
// whatever the units: vector lanes that must give the plain code's values.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VECTOR_TARGETS 1
#else
#define VECTOR_TARGETS 0
#endif

#define VECTOR_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define VECTOR_TARGET_BEGIN(features)                                                           \
  VECTOR_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function)) \
  VECTOR_EXACT_BEGIN
#define VECTOR_TARGET_END VECTOR_EXACT_END VECTOR_PRAGMA(clang attribute pop)
#define VECTOR_EXACT_BEGIN VECTOR_PRAGMA(float_control(push)) VECTOR_PRAGMA(clang fp contract(off))
#define VECTOR_EXACT_END VECTOR_PRAGMA(float_control(pop))
#else
// GCC 12's headers start some of the intrinsics from an undefined vector,
// and passing a wide vector by value warns of an ABI the code never crosses.
#define VECTOR_TARGET_BEGIN(features)                                                                     \
  VECTOR_PRAGMA(GCC push_options)                                                                         \
  VECTOR_PRAGMA(GCC target(features))                                                                     \
  VECTOR_PRAGMA(GCC diagnostic push)                                                                      \
  VECTOR_PRAGMA(GCC diagnostic ignored "-Wpsabi") VECTOR_PRAGMA(GCC diagnostic ignored "-Wmaybe-uninitialized")
#define VECTOR_TARGET_END VECTOR_PRAGMA(GCC diagnostic pop) VECTOR_PRAGMA(GCC pop_options)
#define VECTOR_EXACT_BEGIN                                                                       \
  VECTOR_PRAGMA(GCC push_options)                                                                \
  VECTOR_PRAGMA(GCC optimize("fp-contract=off"))                                                 \
  VECTOR_PRAGMA(GCC diagnostic push) VECTOR_PRAGMA(GCC diagnostic ignored "-Wpsabi")
#define VECTOR_EXACT_END VECTOR_PRAGMA(GCC diagnostic pop) VECTOR_PRAGMA(GCC pop_options)
#endif
