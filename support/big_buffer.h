// Large buffers that are filled once and read through (source text, per-line
// records, area contents): asking the kernel for huge pages before the first
// touch turns thousands of page faults into a handful. Only advice: where
// the host has no such pages nothing changes.
#pragma once

#include <cstddef>

namespace zel {

// Advises huge pages for the whole 2 MB blocks inside [p, p + n). Call it
// before the memory is first written.
void advise_huge_pages(void* p, std::size_t n);

// For a program whose memory grows with its input: the first `bytes` of the
// heap get the same advice, and the heap keeps what is freed (large blocks
// come from it too) so that later blocks reuse pages already touched
// instead of faulting in new ones. Call it first thing in main.
void prefer_huge_heap(std::size_t bytes);

}  // namespace zel
