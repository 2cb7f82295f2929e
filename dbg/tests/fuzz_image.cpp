// Fuzz target: an image file as the loader and the table reader meet it,
// then the lookups that walk what was built (contexts at addresses, the
// symbol listing, every variable's value and type).
#include <cstdio>
#include <string>

#include "dbg/dbg_core.h"
#include "dbg/dbg_display.h"
#include "dbg/dbg_image.h"
#include "dbg/dbg_print.h"
#include "dbg/dbg_symbols.h"
#include "dbg/standin_target.h"

namespace {

class QuietClient : public zel::dbg::CoreClient {
 public:
  void write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel::dbg;
  StandinTarget target;
  target.memory_limit = 1u << 22;
  QuietClient client;
  std::unique_ptr<DebugCore> core;
  CoreOptions options;
  options.byte_sex = size && (data[0] & 1) ? 1 : 0;
  if (DebugCore::create(options, nullptr, &target, &client, core)) return 0;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  Section* section = nullptr;
  if (load_image_stream(*core, stream, "fuzz.zif", section) != 0 || !section) return 0;
  core->list_symbols("*a*", [](const LowSymbol&) { return 0; });
  std::string text;
  for (uint32_t a = section->code_start; a < section->code_start + 256; a += 4) {
    Context c;
    core->context_at(a, c);
    show_location(*core, c, kShowLine | kShowSource, text);
    text.clear();
  }
  Context context = core->execution_context();
  for (const auto& bucket : section->item_names) {
    for (const NameEntry& e : bucket) {
      Value v;
      if (entry_value(*core, *section, e, context, v) == 0) print_value(*core, v, nullptr, text);
      print_type(entry_type(*section, e), text);
      text.clear();
    }
  }
  for (size_t i = 0; i < section->scopes.size() && i < 64; ++i) {
    Context c;
    core->parse_context(section->scopes[i].name, context, c);
  }
  return 0;
}
