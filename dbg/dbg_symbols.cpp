// Table conversion into scopes and names, and source-level name lookup.
#include "dbg/dbg_symbols.h"

#include <strings.h>

#include "dbg/dbg_value.h"
#include "objfmt/zsd.h"
#include "support/fname.h"

namespace zel::dbg {

// The view reads words in the section's byte order.
ByteView debug_view(const Section& section) {
  return {section.debug.data(), section.debug.size(), section.big_endian ? ByteOrder::Big : ByteOrder::Little};
}

namespace {

// The scope's index is its position before the push. A parent must already be in the list, and the
// scope is filed by name hash for scopes_named.
int add_scope(Section& section, Scope scope) {
  int index = int(section.scopes.size());
  if (scope.parent >= 0) section.scopes[size_t(scope.parent)].children.push_back(index);
  section.scope_names[name_hash(scope.name)].push_back(index);
  section.scopes.push_back(std::move(scope));
  return index;
}

// Nameless items are not indexed. Entries are bucketed by name hash, as find_entry looks them up.
void add_name(Section& section, std::string_view name, uint32_t item, int scope, int block, int module, int member) {
  if (name.empty()) return;
  NameEntry e;
  e.name = std::string(name);
  e.item = item;
  e.scope = scope;
  e.block = block;
  e.module = module;
  e.member = member;
  section.item_names[name_hash(e.name)].push_back(std::move(e));
}

// Checks the file information of a section: entries, fragments and their
// line-number items must all lie inside their containers.
int check_file_info(const ByteView& sec, uint32_t info, uint8_t version, uint32_t& main_file) {
  uint32_t header;
  // The low 16 bits of the header are the item code and the high 16 its length.
  if (!sec.word(info, header) || (header & 0xFFFF) != zsd::kFileInfo) return kTableFormat;
  uint64_t end = sec.size;
  uint32_t length = header >> 16;
  // A zero length reaches to the end of the section; otherwise the end is capped by it. Info at
  // 100 with length 40 ends at 140 unless the section is shorter.
  if (length) end = uint64_t(info) + length < end ? uint64_t(info) + length : end;
  uint64_t pos = uint64_t(info) + 4;
  main_file = 0;
  for (;;) {
    uint32_t entry_length;
    if (pos + 4 > end || !sec.word(pos, entry_length)) return kTableFormat;
    // A zero entry length ends the list. Each entry needs at least 12 bytes: its length, the name
    // at offset 8 and the fragment count after the padded name.
    if (entry_length == 0) return kOk;
    if (entry_length < 12 || pos + entry_length > end) return kTableFormat;
    ByteView entry = sec.sub(pos, entry_length);
    auto name = zsd::read_name(entry, 8);
    if (!name) return kTableFormat;
    uint64_t at = 8 + zsd::padded_name_size(uint32_t(name->size()));
    uint32_t fragments;
    if (!entry.word(at, fragments)) return kTableFormat;
    at += 4;
    // The main file is the offset of the first entry that has code fragments.
    if (fragments && !main_file) main_file = uint32_t(pos);
    for (uint32_t f = 0; f < fragments; ++f) {
      uint32_t size, first_line, code_start, code_size;
      // A fragment has a 20-byte header: the first line at +4, the code start at +12 and the code
      // size at +16. Its line items follow.
      if (!entry.word(at, size) || size < 20 || !entry.has(at, size)) return kTableFormat;
      entry.word(at + 4, first_line);
      entry.word(at + 12, code_start);
      entry.word(at + 16, code_size);
      zsd::LineDecoder decoder(entry.sub(at + 20, size - 20), version, code_start, code_size, first_line);
      zsd::LineItem item;
      zsd::LineStatus status;
      int guard = 0;
      // Every line item is decoded only to prove that none runs past its fragment; the guard stops
      // a decoder that never ends.
      while ((status = decoder.next(item)) == zsd::LineStatus::Ok)
        if (++guard > (1 << 24)) return kTableFormat;
      if (status == zsd::LineStatus::Truncated) return kTableFormat;
      // Fragments are word aligned: a size of 22 advances 24 bytes.
      at += (uint64_t(size) + 3) & ~uint64_t(3);
    }
    pos += entry_length;
  }
}

}  // namespace

// Converts one module's tables, at offset and size in the section's debug bytes. It adds the
// module, a scope for the module and each procedure and label, the blocks of each procedure, and
// names for variables, named types and enumeration members.
int convert_source_section(DebugCore& core, Section& section, uint32_t offset, uint32_t size) {
  section.big_endian = core.big_endian();
  ByteView all = debug_view(section);
  ByteView sec = all.sub(offset, size);
  auto header = zsd::read_section_header(sec, 0);
  if (!header) return kBadDebugField;
  if (header->version > zsd::kMaxVersion) return kWrongVersion;
  // The item list starts at item_length, which must cover the section name and fit in the section.
  if (header->item_length < zsd::kSectionName || header->item_length > size) return kTableFormat;
  auto section_name = zsd::read_name(sec, zsd::kSectionName);
  if (!section_name || uint64_t(zsd::kSectionName) + 1 + section_name->size() > header->item_length) return kTableFormat;

  // Every module of a section shares one root scope at index 0.
  if (section.scopes.empty()) {
    Scope root;
    root.name = "$root";
    root.kind = Scope::Root;
    add_scope(section, std::move(root));
  }
  Module module;
  module.offset = offset;
  module.size = size;
  module.language = header->language;
  module.flags = header->flags;
  module.version = header->version;
  module.code_start = header->code_start;
  module.code_end = header->code_start + header->code_size;
  if (header->file_info_offset) {
    if (header->file_info_offset >= size) return kTableFormat;
    uint32_t main_file = 0;
    if (int e = check_file_info(sec, header->file_info_offset, header->version, main_file)) return e;
    module.file_info = offset + header->file_info_offset;
    module.main_file = main_file ? offset + main_file : 0;
  }
  module.types = std::make_unique<TypeTable>();
  // The type table reads this module's bytes in place within section.debug.
  module.types->data = section.debug.data() + offset;
  module.types->size = size;
  module.types->language = header->language;
  module.types->big_endian = section.big_endian;

  std::string name_copy(*section_name);
  parsed_name parsed;
  // The module scope is named by the root part of the section name, or the whole name when that
  // part is empty.
  fname_parse(name_copy.c_str(), &parsed);
  Scope mod;
  mod.kind = Scope::Module;
  mod.name = std::string(parsed.root_view());
  if (mod.name.empty()) mod.name = name_copy;
  mod.parent = 0;
  mod.item = offset;
  mod.start = module.code_start;
  mod.limit = module.code_end;
  mod.file = module.main_file;
  int module_scope = add_scope(section, std::move(mod));
  section.scopes[size_t(module_scope)].module = module_scope;
  module.scope = module_scope;
  int module_index = int(section.modules.size());
  section.modules.push_back(std::move(module));
  (void)module_index;

  // current is the scope new items belong to and procedure the innermost open procedure. block is
  // the innermost open block of that procedure.
  int current = module_scope;
  int procedure = -1;
  int block = -1;
  int block_counter = 0;
  std::vector<int> open_blocks;
  zsd::ItemIterator items(sec, header->item_length, size);
  zsd::Item item;
  for (;;) {
    zsd::ItemStatus status = items.next(item);
    if (status == zsd::ItemStatus::End) break;
    if (status != zsd::ItemStatus::Ok) return kTableFormat;
    const ByteView& b = item.bytes;
    uint32_t at = offset + uint32_t(item.offset);
    auto word = [&](uint32_t o) { return b.word_or(o, 0); };
    switch (item.code) {
      case zsd::kSection: return kTableFormat;
      case zsd::kProcedure: {
        auto name = zsd::read_name(b, zsd::kProcName);
        if (!name) return kTableFormat;
        Scope p;
        uint32_t endproc = word(zsd::kProcEndProc);
        // A procedure without an end item is only a label. It gets a scope but does not become the
        // current one.
        p.kind = endproc ? Scope::Procedure : Scope::Label;
        p.name = std::string(*name);
        p.parent = current;
        p.module = module_scope;
        p.item = at;
        p.start = word(zsd::kProcStart);
        p.body = word(zsd::kProcBody);
        p.limit = p.start;
        p.position = word(zsd::kProcPosition);
        p.arguments = word(zsd::kProcArgs);
        uint32_t file = word(zsd::kProcFileEntry);
        p.file = file && file < size ? offset + file : 0;
        if (endproc) {
          if (endproc >= size) return kTableFormat;
          p.end_item = offset + endproc;
          uint32_t limit;
          // end_item is an offset in the whole debug area, so it is read through `all`, not the
          // module's view.
          if (all.word(uint64_t(p.end_item) + zsd::kEndLimit, limit)) p.limit = limit;
        }
        int index = add_scope(section, std::move(p));
        if (endproc) {
          current = index;
          procedure = index;
          block = -1;
          block_counter = 0;
          open_blocks.clear();
        }
        break;
      }
      // Closes the innermost procedure. Its limit comes from the end item, and blocks still open
      // end there. Scope returns to the parent, and the enclosing procedure becomes current again
      // when it is one.
      case zsd::kEndProc: {
        uint32_t limit = word(zsd::kEndLimit);
        if (procedure >= 0) {
          Scope& p = section.scopes[size_t(procedure)];
          p.limit = limit;
          if (!p.end_item) p.end_item = at;
          for (int bi : open_blocks)
            if (section.blocks[size_t(bi)].end == 0) section.blocks[size_t(bi)].end = limit;
          current = p.parent;
          procedure = current >= 0 && section.scopes[size_t(current)].kind == Scope::Procedure ? current : -1;
          block = -1;
          open_blocks.clear();
        }
        break;
      }
      case zsd::kVariable:
        if (auto name = zsd::read_name(b, zsd::kVarName)) add_name(section, *name, at, current, block, module_scope, -1);
        else return kTableFormat;
        break;
      case zsd::kNamedType:
        if (auto name = zsd::read_name(b, 8)) add_name(section, *name, at, current, block, module_scope, -1);
        else return kTableFormat;
        break;
      case zsd::kEnumConsecutive: {
        // The count is at 8 and names start at 16, each padded to words: pos += 4 * (size / 4 +
        // 1), so "red" (3) takes 4 bytes and "blue" (4) takes 8.
        uint32_t count = word(8);
        uint64_t pos = 16;
        for (uint32_t i = 0; i < count; ++i) {
          auto name = zsd::read_name(b, pos);
          if (!name) return kTableFormat;
          add_name(section, *name, at, current, block, module_scope, int(i));
          pos += 4 * (name->size() / 4 + 1);
        }
        break;
      }
      case zsd::kEnumListed: {
        uint32_t count = word(8);
        uint64_t pos = 12;
        for (uint32_t i = 0; i < count; ++i) {
          // Each member is a value word followed by its name. The stride is 8 + 4 * (size / 4):
          // "red" takes 8 bytes and "yellow" takes 12.
          auto name = zsd::read_name(b, pos + 4);
          if (!name || !b.has(pos, 4)) return kTableFormat;
          add_name(section, *name, at, current, block, module_scope, int(i));
          pos += 8 + 4 * (name->size() / 4);
        }
        break;
      }
      case zsd::kBeginScope: {
        Block blk;
        blk.parent = block;
        blk.procedure = procedure;
        // Blocks are numbered from 1 within each procedure; the counter restarts when a procedure
        // opens.
        blk.index = ++block_counter;
        blk.start = word(4);
        int index = int(section.blocks.size());
        section.blocks.push_back(blk);
        if (procedure >= 0) section.scopes[size_t(procedure)].blocks.push_back(index);
        open_blocks.push_back(index);
        block = index;
        break;
      }
      case zsd::kEndScope:
        if (block >= 0) {
          // Closes the innermost block; its parent becomes the open block.
          section.blocks[size_t(block)].end = word(4);
          block = section.blocks[size_t(block)].parent;
        }
        break;
      // The file information item ends the item list.
      case zsd::kFileInfo: return kOk;
      default: break;
    }
  }
  return kOk;
}

// Finds the module whose scope is the module scope recorded on the given scope.
const Module* module_of(const Section& section, int scope) {
  if (scope < 0 || size_t(scope) >= section.scopes.size()) return nullptr;
  int m = section.scopes[size_t(scope)].module;
  for (const Module& module : section.modules)
    if (module.scope == m) return &module;
  return nullptr;
}

// The result starts at the root scope, 0 when there is any. The module whose code holds the
// address gives its scope, and then the innermost procedure and block within it. An address in no
// module stays at the root.
void locate_scopes(const Section& section, uint32_t address, Context& context) {
  context.scope = section.scopes.empty() ? -1 : 0;
  context.block = -1;
  for (const Module& m : section.modules) {
    if (address < m.code_start || address >= m.code_end) continue;
    context.scope = m.scope;
    // The innermost procedure holding the address.
    int best = -1;
    for (size_t i = 0; i < section.scopes.size(); ++i) {
      const Scope& s = section.scopes[i];
      if (s.kind != Scope::Procedure || s.module != m.scope) continue;
      if (address >= s.start && address < s.limit) {
        // The procedure holding the address with the latest start is the innermost. On an equal
        // start the later one in the list wins.
        if (best < 0 || s.start >= section.scopes[size_t(best)].start) best = int(i);
      }
    }
    if (best >= 0) {
      context.scope = best;
      for (int bi : section.scopes[size_t(best)].blocks) {
        const Block& b = section.blocks[size_t(bi)];
        if (address >= b.start && address < b.end) context.block = bi;  // later blocks are inner
      }
    }
    return;
  }
}

// An exact name match anywhere among the children comes before a case-insensitive one.
int child_scope(const Section& section, int parent, std::string_view name) {
  if (parent < 0 || size_t(parent) >= section.scopes.size()) return -1;
  for (int pass = 0; pass < 2; ++pass)
    for (int c : section.scopes[size_t(parent)].children) {
      const std::string& n = section.scopes[size_t(c)].name;
      if (pass == 0 ? n == name : (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0))
        return c;
    }
  return -1;
}

void scopes_named(const Section& section, std::string_view name, std::vector<int>& out) {
  out.clear();
  const auto& bucket = section.scope_names[name_hash(name)];
  for (int i : bucket)
    if (section.scopes[size_t(i)].name == name) out.push_back(i);
  if (!out.empty()) return;
  for (int i : bucket) {
    const std::string& n = section.scopes[size_t(i)].name;
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) out.push_back(i);
  }
}

// The item code is the low 16 bits of the item's first word.
uint16_t entry_code(const Section& section, const NameEntry& entry) {
  return uint16_t(debug_view(section).word_or(entry.item, 0) & 0xFFFF);
}

uint32_t entry_class(const Section& section, const NameEntry& entry) {
  return debug_view(section).word_or(uint64_t(entry.item) + zsd::kVarClass, 0);
}

// A named type is referred to by the negative of its offset within the module.
TypeRef entry_type(const Section& section, const NameEntry& entry) {
  const Module* m = module_of(section, entry.module);
  uint32_t word = debug_view(section).word_or(uint64_t(entry.item) + 4, 0);
  if (entry_code(section, entry) == zsd::kNamedType && m) {
    // The named type itself, so that it prints as "Type <name>".
    return TypeRef::of(-int32_t(entry.item - m->offset), 0, m->types.get());
  }
  return TypeRef{word, m ? m->types.get() : nullptr};
}

// Exact matches are used when there are any, else case-insensitive ones. The search goes from the
// innermost block outwards, then up the scope chain for names outside blocks, and stops at the
// first level with a match. More than one match there gives kAmbiguous, with the first one still
// returned.
int find_entry(const Section& section, const Context& context, std::string_view name, const NameEntry*& out) {
  const auto& bucket = section.item_names[name_hash(name)];
  std::vector<const NameEntry*> candidates;
  for (const NameEntry& e : bucket)
    if (e.name == name) candidates.push_back(&e);
  if (candidates.empty())
    for (const NameEntry& e : bucket)
      if (e.name.size() == name.size() && strncasecmp(e.name.data(), name.data(), name.size()) == 0)
        candidates.push_back(&e);
  if (candidates.empty()) return kNameNotFound;
  auto pick = [&](auto matches) -> int {
    const NameEntry* found = nullptr;
    int count = 0;
    for (const NameEntry* e : candidates)
      if (matches(*e)) {
        if (!found) found = e;
        ++count;
      }
    if (count == 0) return -1;
    out = found;
    return count == 1 ? kOk : kAmbiguous;
  };
  // Innermost block outwards, then the scopes.
  if (context.section == &section) {
    for (int b = context.block; b >= 0; b = section.blocks[size_t(b)].parent) {
      int r = pick([&](const NameEntry& e) { return e.block == b; });
      if (r >= 0) return r;
    }
    for (int s = context.scope; s >= 0 && size_t(s) < section.scopes.size(); s = section.scopes[size_t(s)].parent) {
      int r = pick([&](const NameEntry& e) { return e.scope == s && e.block < 0; });
      if (r >= 0) return r;
    }
  }
  // Elsewhere: names declared at module level in any module.
  std::vector<const NameEntry*> global;
  for (const NameEntry* e : candidates)
    if (e->scope >= 0 && section.scopes[size_t(e->scope)].kind == Scope::Module && e->block < 0) global.push_back(e);
  if (global.empty()) return kNameNotFound;
  out = global[0];
  if (global.size() == 1) return kOk;
  // The same extern declared by several modules is one variable.
  ByteView v = debug_view(section);
  for (const NameEntry* e : global) {
    if (entry_code(section, *e) != zsd::kVariable || entry_class(section, *e) != zsd::kExtern) return kAmbiguous;
    // The different defaults make an unreadable location count as a mismatch: 0 for this entry
    // against 1 for the first entry.
    if (v.word_or(uint64_t(e->item) + zsd::kVarLocation, 0) != v.word_or(uint64_t(global[0]->item) + zsd::kVarLocation, 1))
      return kAmbiguous;
  }
  return kOk;
}

// The value's location comes from the item's storage class: an address for static data, a frame
// slot for locals, a register number for register variables. Enumeration members become integers.
int entry_value(DebugCore& core, const Section& section, const NameEntry& entry, const Context& context, Value& out) {
  ByteView v = debug_view(section);
  uint16_t code = entry_code(section, entry);
  const Module* m = module_of(section, entry.module);
  const TypeTable* table = m ? m->types.get() : nullptr;
  if (code == zsd::kNamedType) return kNotVariableIdent;
  if (code == zsd::kEnumConsecutive || code == zsd::kEnumListed) {
    int32_t value;
    if (code == zsd::kEnumConsecutive) {
      // The base value is at +12 plus the member index: with base 10, member 2 is 12.
      value = int32_t(v.word_or(uint64_t(entry.item) + 12, 0)) + entry.member;
    } else {
      uint64_t pos = uint64_t(entry.item) + 12;
      // Walks the listed members to the chosen one; the byte at pos + 4 is each name's length,
      // giving the same stride as the conversion.
      for (int i = 0; i < entry.member && v.has(pos + 4, 1); ++i) pos += 8 + 4 * (v.data[pos + 4] / 4);
      value = int32_t(v.word_or(pos, 0));
    }
    out = Value::integer(uint32_t(value), kSignedInt);
    out.type = TypeRef::of(-int32_t(entry.item - (m ? m->offset : 0)), 0, table);
    return kOk;
  }
  if (code != zsd::kVariable) return kNotVariableIdent;
  uint32_t type = v.word_or(uint64_t(entry.item) + zsd::kVarType, 0);
  uint32_t cls = v.word_or(uint64_t(entry.item) + zsd::kVarClass, 0);
  uint32_t location = v.word_or(uint64_t(entry.item) + zsd::kVarLocation, 0);
  out = Value{};
  out.type = TypeRef{type, table};
  out.sort = type_sort(out.type);
  bool local = entry.scope >= 0 && section.scopes[size_t(entry.scope)].kind == Scope::Procedure;
  switch (cls) {
    case zsd::kExtern:
    case zsd::kStatic:
      out.where = Where::Memory;
      out.location = location;
      return kOk;
    case zsd::kAuto:
    case zsd::kVarArgument:
    case zsd::kFortranArgument:
    case zsd::kFortranCharArgument: {
      if (!context.active) return kNoActivation;
      // Locals and arguments sit at the activation's frame base plus the item's location. The
      // argument classes hold an address in that slot, which is followed.
      uint32_t slot = context.frame_base + location;
      if (cls == zsd::kAuto) {
        out.where = Where::Memory;
        out.location = slot;
        return kOk;
      }
      uint32_t address;
      if (int e = core.read_word(slot, address)) return e;
      out.where = Where::Memory;
      out.location = address;
      return kOk;
    }
    case zsd::kRegister:
      // Only register variables local to a procedure need a live activation.
      if (local && !context.active) return kNoActivation;
      out.where = Where::Register;
      // Locations 0-15 are integer registers and 16-23 are f0-f7; 18 gives kRegF0 + 2. Other
      // values stay as they are.
      out.location = location < 16 ? location : location < 24 ? kRegF0 + (location - 16) : location;
      out.frame_level = context.level;
      if (location == 15) out.location = kRegPc;
      return kOk;
    default: return kBadDebugField;
  }
}

// The first section whose lookup finds a named type wins; a variable of the same name is passed
// over.
bool image_type_name(DebugCore& core, const Context& context, std::string_view name, TypeRef& type) {
  for (const auto& s : core.sections()) {
    if (s->modules.empty()) continue;
    const NameEntry* entry;
    if (find_entry(*s, context, name, entry) != kOk) continue;
    if (entry_code(*s, *entry) != zsd::kNamedType) continue;
    type = entry_type(*s, *entry);
    return true;
  }
  return false;
}

// Names with ':', '\\' or a leading '#' are qualified and resolved by context_variable.
int image_variable(DebugCore& core, const Context& context, std::string_view name, Value& out) {
  if (name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      (!name.empty() && name[0] == '#'))
    return core.context_variable(name, context, out);
  // The context's own section first, then the others.
  Section* first = context.section && !context.section->modules.empty() ? context.section : core.image();
  std::vector<Section*> order;
  if (first) order.push_back(first);
  for (const auto& s : core.sections())
    if (s.get() != first && !s->modules.empty()) order.push_back(s.get());
  for (Section* s : order) {
    const NameEntry* entry;
    int e = find_entry(*s, context, name, entry);
    // Only a missing name moves on to the next section; kAmbiguous or another error ends the
    // search.
    if (e == kNameNotFound) continue;
    if (e) return e;
    return entry_value(core, *s, *entry, context, out);
  }
  return kNameNotFound;
}

}  // namespace zel::dbg
