// Test-side helpers for the linker: a ZLF library writer for the library
// states zellib never makes (old format, no or stale symbol table, unused
// entries), small object builders, and a fixture that runs zellink in
// a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objfmt/tests/object_fixtures.h"
#include "objfmt/zlf.h"
#include "objfmt/zof_builder.h"
#include "support/config_block.h"
#include "support/file_io.h"
#include "testlib/run_tool.h"

namespace zel::test {

// Writes ZLF libraries: LIB_DIRY, LIB_TIME, [LIB_VRSN], [OFL_SYMT, OFL_TIME],
// then one chunk per member.
struct ZlfWriter {
  struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Member> members;
  bool version_chunk = true;   // current format: OFL_SYMT names chunk indices
  bool symbol_table = true;    // OFL_SYMT and OFL_TIME
  bool leading_unused = false; // an unused LIB_DIRY entry before the members
  uint64_t lib_time = 100, symt_time = 200;

  void add(const std::string& name, std::vector<uint8_t> bytes) { members.push_back({name, std::move(bytes)}); }

  static void put_entry(std::vector<uint8_t>& out, uint32_t index, const std::string& name, uint32_t data_length,
                        ByteOrder order) {
    append_library_entry(out, index, name, data_length, order);
  }
  static std::vector<uint8_t> stamp(uint64_t t, ByteOrder order) {
    std::vector<uint8_t> out;
    append32(out, uint32_t(t), order);
    append32(out, uint32_t(t >> 32) & 0xFFFF, order);
    return out;
  }

  std::vector<uint8_t> build(ByteOrder order = ByteOrder::Little) const {
    uint32_t first_member = 2 + (version_chunk ? 1 : 0) + (symbol_table ? 2 : 0);
    std::vector<uint8_t> dir, symt;
    uint32_t position = 1;  // of the next entry in LIB_DIRY, counting unused ones
    if (leading_unused) put_entry(dir, 0, "gone", 0, order), ++position;
    for (std::size_t i = 0; i < members.size(); ++i, ++position) {
      uint32_t chunk = first_member + uint32_t(i);
      put_entry(dir, chunk, members[i].name, uint32_t(members[i].bytes.size()), order);
      ZofView v;
      if (ZofView::open(members[i].bytes, v) != ZofView::Status::Ok) continue;
      for (uint32_t s = 0; s < v.header().num_symbols; ++s) {
        auto e = v.symbol(s);
        if (!e || (e->attributes & 3) != 3) continue;
        put_entry(symt, version_chunk ? chunk : position, std::string(*v.strings().at(e->name)), 0, order);
      }
    }
    ChunkFileWriter w(order);
    w.add("LIB_DIRY", dir);
    w.add("LIB_TIME", stamp(lib_time, order));
    if (version_chunk) w.add("LIB_VRSN", {1, 0, 0, 0});
    if (symbol_table) {
      w.add("OFL_SYMT", symt);
      w.add("OFL_TIME", stamp(symt_time, order));
    }
    for (const Member& m : members) w.add("LIB_MEMB", m.bytes);
    return w.finish();
  }
};

constexpr uint32_t kCodeRO = kAreaCode | kAreaReadOnly | kArea32Bit;

// One area of code words; symbols are added by the caller.
inline AreaDef code_area(const std::string& name, std::initializer_list<uint32_t> ws,
                          ByteOrder order = ByteOrder::Little, uint32_t attributes = kCodeRO) {
  AreaDef a;
  a.name = name;
  a.attributes = attributes;
  a.contents = words(ws, order);
  return a;
}

inline AreaDef data_area(const std::string& name, std::size_t size, uint32_t attributes = 0) {
  AreaDef a;
  a.name = name;
  a.attributes = attributes;
  a.contents.assign(size, 0);
  return a;
}

inline AreaDef zero_area(const std::string& name, uint32_t size, uint32_t attributes = kAreaZeroInit) {
  AreaDef a;
  a.name = name;
  a.attributes = attributes;
  a.zero_init_size = size;
  return a;
}

inline RelocDirective reloc(uint32_t offset, uint32_t flags) { return decode_reloc(offset, flags); }

// An object with one code area "C" holding `ws`, entry at C+0 when `entry`.
inline ZofBuilder code_object(std::initializer_list<uint32_t> ws, bool entry = true,
                              ByteOrder order = ByteOrder::Little) {
  ZofBuilder b;
  b.add_area(code_area("C", ws, order));
  if (entry) b.entry_area = 1;
  return b;
}

inline uint32_t word_at(const std::vector<uint8_t>& bytes, std::size_t offset, ByteOrder order = ByteOrder::Little) {
  if (offset + 4 > bytes.size()) {
    ADD_FAILURE() << "offset " << offset << " beyond " << bytes.size() << " bytes";
    return 0;
  }
  return load32(bytes.data() + offset, order);
}

class LinkTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  RunResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    RunOptions o;
    o.cwd = dir.path();
    o.env = std::move(env);
    return run_tool(ZEL_TOOL_ZELLINK, args, o);
  }
  void write(const std::string& name, const ZofBuilder& b, ByteOrder order = ByteOrder::Little) {
    dir.write(name, b.build(order));
  }
  std::vector<uint8_t> bytes(const std::string& name) { return dir.read_bytes(name); }
};

inline const char kSummaryPrefix[] = "ZEL Linker: finished,  ";

}  // namespace zel::test
