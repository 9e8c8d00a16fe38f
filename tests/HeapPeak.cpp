// The heap counter of HeapPeak.h. Under the address sanitizer its hooks
// count; without a sanitizer the C library's allocation functions are
// replaced here, in the test program itself, by ones that count what they
// hand out and take back (the library's usable size of each block, the
// same both ways) and leave the work to the library's own. The C library
// lets a program replace them so, its own calls included; the whole set is
// replaced, so that no block reaches free uncounted.
#include "HeapPeak.h"
#include "platform/AddressSanitizer.h"

#if BREVANT_ADDRESS_SANITIZER

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace {
void Allocated(const volatile void*, size_t size) { heapcount::Add(int64_t(size)); }
void Freed(const volatile void* p) { heapcount::Remove(int64_t(__sanitizer_get_allocated_size(p))); }
}  // namespace

void heapcount::Install() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&Allocated, &Freed) != 0;
  (void)installed;
}

#else

#include <malloc.h>

#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* block);
}

namespace {
void* Counted(void* block) {
  if (block) heapcount::Add(int64_t(malloc_usable_size(block)));
  return block;
}
}  // namespace

void heapcount::Install() {}

extern "C" {

void* malloc(size_t size) noexcept { return Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) noexcept { return Counted(__libc_calloc(count, size)); }

void free(void* block) noexcept {
  if (!block) return;
  heapcount::Remove(int64_t(malloc_usable_size(block)));
  __libc_free(block);
}

void* realloc(void* block, size_t size) noexcept {
  if (!block) return malloc(size);
  const int64_t was = int64_t(malloc_usable_size(block));
  void* moved = __libc_realloc(block, size);
  // Null with a size of 0: the block was freed. Null otherwise: it is kept.
  if (moved || size == 0) heapcount::Remove(was);
  return Counted(moved);
}

void* reallocarray(void* block, size_t count, size_t size) noexcept {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

void* memalign(size_t alignment, size_t size) noexcept { return Counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) noexcept { return Counted(__libc_memalign(alignment, size)); }

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = Counted(__libc_memalign(alignment, size));
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(size_t size) noexcept { return Counted(__libc_valloc(size)); }

void* pvalloc(size_t size) noexcept { return Counted(__libc_pvalloc(size)); }

}  // extern "C"

#endif
