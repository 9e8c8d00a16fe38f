// Wider vector units where the processor has them, chosen once at load.
// GCC and clang (from 14) both build the clones, so that the tests, built
// by clang, run the paths the program, built by GCC, takes; clang 14 does
// not yet clone templates, so a template is marked VECTOR_TEMPLATE_CLONES
// and has its clones under GCC only.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && (!defined(__clang__) || __clang_major__ >= 14)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_TEMPLATE_CLONES VECTOR_CLONES
#else
#define VECTOR_TEMPLATE_CLONES
#endif
