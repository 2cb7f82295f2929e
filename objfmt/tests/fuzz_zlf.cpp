// Fuzz target: the ZLF library reader (members and symbol index) over
// arbitrary bytes, and a library written back from what was read, which
// must read again to the same members.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "objfmt/zlf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  std::vector<std::pair<std::string, std::string>> index;
  bool has_index = false;
  zel::read_library_index(file, index, has_index);
  zel::ByteOrder order = zel::ByteOrder::Little;
  std::vector<zel::LibraryMember> members;
  if (zel::read_library(file, order, members) != zel::LibraryStatus::Ok) return 0;
  std::vector<uint8_t> rebuilt;
  if (!zel::build_library(members, order, 1, rebuilt)) return 0;  // a member that is no object
  std::vector<zel::LibraryMember> again;
  zel::ByteOrder order2 = order;
  if (zel::read_library(rebuilt, order2, again) != zel::LibraryStatus::Ok || again.size() != members.size())
    std::abort();
  for (std::size_t i = 0; i < members.size(); ++i)
    if (again[i].name.find('\0') != std::string::npos || again[i].name != members[i].name) std::abort();
  return 0;
}
