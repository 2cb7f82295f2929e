// Decoding ZOF objects held in memory.
#include "objfmt/zof.h"

namespace zel {

// Each entry pairs one attribute bit with its printed name, covering 0x100 through 0x200000; the
// base-register field has no entry.
const AreaAttrName kAreaAttrNames[14] = {
    {kAreaAbsolute, "ABS"},       {kAreaCode, "CODE"},           {kAreaCommonDef, "COMDEF"},
    {kAreaCommonRef, "COMREF"},   {kAreaZeroInit, "0INIT"},      {kAreaReadOnly, "READONLY"},
    {kAreaPic, "PIC"},            {kAreaDebug, "DEBUG"},         {kArea32Bit, "32bit"},
    {kAreaReentrant, "REENTRANT"}, {kAreaFpis3, "FPIS3"},        {kAreaNoSwStackCheck, "NO_SW_STACK_CHECK"},
    {kAreaBased, "BASED"},        {kAreaStubData, "SHL-data"},
};

RelocDirective decode_reloc(uint32_t offset, uint32_t flags) {
  RelocDirective r;
  r.offset = offset;
  // Bit 31 selects the form. The old form has a 16-bit sid with its fields in bits 16-19; the new
  // form has a 24-bit sid with its fields in bits 24-30. Example: flags 0x8B000005 gives new form,
  // sid 5, ft 3 (instruction), A set, R, B and II clear.
  r.new_form = (flags & 0x80000000u) != 0;
  if (r.new_form) {
    r.sid = flags & 0xFFFFFF;
    r.ft = (flags >> 24) & 3;
    r.pc_relative = (flags >> 26) & 1;
    r.symbol = (flags >> 27) & 1;
    r.based = (flags >> 28) & 1;
    r.instr_count = (flags >> 29) & 3;
  } else {
    r.sid = flags & 0xFFFF;
    r.ft = (flags >> 16) & 3;
    r.pc_relative = (flags >> 18) & 1;
    r.symbol = (flags >> 19) & 1;
  }
  return r;
}

uint32_t encode_reloc_flags(const RelocDirective& r) {
  // Only the low 16 bits of sid fit the old form, and its flags word has no bits for based or
  // instr_count.
  if (!r.new_form)
    return (r.sid & 0xFFFF) | (r.ft & 3) << 16 | uint32_t(r.pc_relative) << 18 | uint32_t(r.symbol) << 19;
  return 0x80000000u | (r.sid & 0xFFFFFF) | (r.ft & 3) << 24 | uint32_t(r.pc_relative) << 26 |
         uint32_t(r.symbol) << 27 | uint32_t(r.based) << 28 | (r.instr_count & 3) << 29;
}

std::optional<std::string_view> StringTable::at(uint32_t offset) const {
  // The signed test rejects offsets with bit 31 set, and a table that was never found answers
  // nullopt for every offset.
  if (!present_ || int32_t(offset) < 0 || offset >= chunk_.size) return std::nullopt;
  const char* start = reinterpret_cast<const char*>(chunk_.data) + offset;
  std::size_t n = 0, limit = chunk_.size - offset;
  while (n < limit && start[n]) ++n;
  return std::string_view(start, n);
}

ZofView::Status ZofView::open(std::span<const uint8_t> file, ZofView& out) {
  // Resetting first means every early return leaves a default view, not parts of a previous
  // object.
  out = ZofView{};
  switch (ChunkFile::open(file, out.chunks_)) {
    case ChunkStatus::NotChunkFile: return Status::NotChunkFile;
    case ChunkStatus::Corrupt: return Status::Corrupt;
    case ChunkStatus::Ok: break;
  }
  // A valid chunk file without OBJ_HEAD is reported as NotObject rather than Corrupt.
  int head_index = out.chunks_.find(kObjHead);
  if (head_index < 0) return Status::NotObject;
  ByteView head = out.chunks_.chunk(head_index);
  uint32_t* fields[] = {&out.header_.type,        &out.header_.version,    &out.header_.num_areas,
                        &out.header_.num_symbols, &out.header_.entry_area, &out.header_.entry_offset};
  // A header chunk shorter than 24 bytes leaves its missing fields 0.
  for (std::size_t i = 0; i < 6; ++i) *fields[i] = head.word_or(4 * i, 0);

  // Only area headers whose 20 bytes lie wholly after the fixed part are read. Example: head.size
  // 84 gives (84-24)/20 = 3, so a header claiming 5 areas yields 3 and areas_clipped() is true.
  uint64_t fit = head.size > kObjHeadFixedSize ? (head.size - kObjHeadFixedSize) / kAreaHeaderSize : 0;
  uint64_t count = out.header_.num_areas < fit ? out.header_.num_areas : fit;
  out.area_headers_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = kObjHeadFixedSize + i * kAreaHeaderSize;
    AreaHeader h;
    h.name = head.word_or(at, 0);
    h.attributes = head.word_or(at + 4, 0);
    h.size = head.word_or(at + 8, 0);
    h.num_relocs = head.word_or(at + 12, 0);
    h.base = head.word_or(at + 16, 0);
    out.area_headers_.push_back(h);
  }

  int area_index = out.chunks_.find(kObjArea);
  out.has_area_chunk_ = area_index >= 0;
  ByteView area_chunk = out.chunks_.chunk(area_index);
  uint64_t p = 0;
  out.areas_.reserve(count);
  for (const AreaHeader& h : out.area_headers_) {
    AreaView v;
    v.header = h;
    v.contents = {nullptr, 0, area_chunk.order};
    v.relocs = {nullptr, 0, area_chunk.order};
    // Zero-initialised areas occupy no bytes of OBJ_AREA, so p advances only past areas that have
    // contents.
    if (!h.is(kAreaZeroInit) && out.has_area_chunk_) {
      v.contents = area_chunk.sub(p, h.size);
      // Relocations start at the next word boundary after the contents. Example: p 0, size 6, 3
      // relocations gives relocations at 8..32 and the next area at 32.
      uint64_t relocs_at = (p + h.size + 3) & ~uint64_t(3);
      uint64_t relocs_len = uint64_t(h.num_relocs) * kRelocSize;
      v.relocs = area_chunk.sub(relocs_at, relocs_len);
      p = relocs_at + relocs_len;
    }
    out.areas_.push_back(v);
  }

  out.idfn_ = out.chunks_.chunk(kObjIdfn);
  out.symt_ = out.chunks_.chunk(kObjSymt);
  int strt = out.chunks_.find(kObjStrt);
  // Without OBJ_STRT the default table stays absent, and every at() returns nullopt.
  if (strt >= 0) out.strings_ = StringTable(out.chunks_.chunk(strt));
  return Status::Ok;
}

std::optional<SymbolEntry> ZofView::symbol(uint32_t i) const {
  // The 64-bit product keeps a large i from wrapping, and a partial final entry counts as missing.
  uint64_t at = uint64_t(i) * kSymbolEntrySize;
  if (!symt_.has(at, kSymbolEntrySize)) return std::nullopt;
  return SymbolEntry{symt_.word_or(at, 0), symt_.word_or(at + 4, 0), symt_.word_or(at + 8, 0),
                     symt_.word_or(at + 12, 0)};
}

}  // namespace zel
