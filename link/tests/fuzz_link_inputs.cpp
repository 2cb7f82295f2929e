// Fuzz target: object and library loading, then the whole link into memory.
// The first byte chooses how the rest is used. Bits 1-0: 0 an object linked
// alone, 1 a library scanned for a small object's references, 2 an object in
// a partial link, 3 a library loaded whole into a relocatable image. Bits 4-2
// pick another output (0 keeps the one above): plain binary, Intel hex,
// module, relocatable ZIF, binary with header, image object, partial link.
// Bit 5 ignores letter case, bit 6 turns every matching rule on, bit 7 splits
// the output with a separate data base.
#include <cstdint>
#include <cstdio>

#include "link/inputs.h"
#include "link/link.h"
#include "link/options.h"
#include "objfmt/zof_builder.h"

namespace {

std::vector<uint8_t> referring_object() {
  zel::ZofBuilder b;
  zel::AreaDef c;
  c.name = "C";
  c.contents = {0xFE, 0xFF, 0xFF, 0xEB, 0, 0, 0, 0};
  c.relocs = {zel::decode_reloc(0, 0x8F000000), zel::decode_reloc(4, 0x8A000001)};
  b.add_area(c);
  b.add_symbol({"f", zel::kSymExternal, 0, ""});
  b.add_symbol({"g", zel::kSymExternal | zel::kSymWeak, 0, ""});
  b.entry_area = 1;
  return b.build(zel::ByteOrder::Little);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::FILE* sink = std::fopen("/dev/null", "w");
  using namespace zel::link;
  LinkContext ctx;
  ctx.diag.out = sink;
  ctx.listing = sink;
  ctx.outputs_in_memory_only = true;
  unsigned mode = data[0] & 3;
  unsigned output = (data[0] >> 2) & 7;
  std::vector<uint8_t> fuzzed(data + 1, data + size);
  LinkSettings& s = ctx.settings;
  s.output = "fuzz-output";
  s.verbosity = 3;
  s.map = s.xref = true;
  s.symbols_file = "-";
  if (mode == 1) {
    ctx.files.push_back({"main.o", Qualifier::None, false, FileKind::Unknown, referring_object()});
    // Big-endian libraries are refused after a little-endian object; that
    // path is covered, and so is the scan of a same-order library.
  }
  InputFile f{"fuzz", mode == 3 ? Qualifier::All : Qualifier::None, false, FileKind::Unknown, std::move(fuzzed)};
  ctx.files.push_back(std::move(f));
  if (mode == 2) s.kind = OutputKind::Zof;
  if (mode == 3) s.relocatable = true;
  s.debug = mode == 2;
  switch (output) {
    case 1: s.kind = OutputKind::Bin; break;
    case 2: s.kind = OutputKind::Ihf; break;
    case 3: s.kind = OutputKind::Rmf; break;
    case 4: s.kind = OutputKind::Zif, s.relocatable = true, s.workspace = 0x1000; break;
    case 5: s.kind = OutputKind::Bin, s.bin_with_header = true; break;
    case 6: s.kind = OutputKind::Dbug, s.dde = s.debug = true; break;
    case 7: s.kind = OutputKind::Zof; break;
    default: break;
  }
  s.ignore_case = data[0] & 0x20;
  if (data[0] & 0x40) s.match = 0x3F;
  if (data[0] & 0x80) {
    s.split = true;
    s.data_base = 0x100000;
    s.rw_spelling = BaseSpelling::RwBase;
  }
  if (ok(finish_settings(ctx))) link(ctx);
  return 0;
}
