#include "support/big_buffer.h"

#include <cstdint>

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zel {

void advise_huge_pages(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void prefer_huge_heap(std::size_t bytes) {
#if defined(__GLIBC__)
  // Blocks below the mapping threshold come from the heap, which is not
  // given back while less than the trim threshold lies free at its top.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // One block as large as the advice, freed again: the heap's top now
  // spans the advised range, which later blocks are carved from.
  if (void* block = std::malloc(bytes)) {
    advise_huge_pages(block, bytes);
    std::free(block);
  }
#else
  (void)bytes;
#endif
}

}  // namespace zel
