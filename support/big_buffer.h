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

}  // namespace zel
