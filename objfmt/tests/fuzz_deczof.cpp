// Fuzz target: the object decoder's whole report path over arbitrary bytes,
// with every listing selected.
#include <cstdint>
#include <cstdio>
#include <span>

#include "objfmt/deczof.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  zel::DeczofReport all{sink, 0xFF & ~zel::kSelBrief, sink};
  zel::decode_object(all, "fuzz.o", std::span<const uint8_t>(data, size));
  return 0;
}
