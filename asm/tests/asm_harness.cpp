// In-process assembler runs for the tests.
#include "asm/tests/asm_harness.h"

#include <cstdlib>
#include <span>

#include "objfmt/zof.h"
#include "support/config_block.h"

namespace zel::as::test {
namespace {

// The shipped defaults: little-endian, 32-bit pc, stack checking, ZEL6.
const volatile unsigned char kDefaultBlock[16] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 16, 2,
                                                  0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};

// Collects a stream's output in memory; after take the destructor has nothing left to close, and
// free of the null buffer does nothing.
struct Capture {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* file = nullptr;
  Capture() { file = open_memstream(&buffer, &size); }
  std::string take() {
    std::fflush(file);
    std::string s(buffer, size);
    std::fclose(file);
    std::free(buffer);
    file = nullptr;
    buffer = nullptr;
    return s;
  }
  ~Capture() {
    if (file) std::fclose(file);
    std::free(buffer);
  }
};

// Any status other than Ok counts as no object, and the accessors below then return empty results.
bool open_object(const std::vector<uint8_t>& bytes, ZofView& view) {
  return ZofView::open(std::span<const uint8_t>(bytes.data(), bytes.size()), view) == ZofView::Status::Ok;
}

}  // namespace

ReadStatus MemFiles::read(const std::string& name, std::string& out) {
  // Each request is counted, whether or not the file exists, so tests can see how often a name was
  // read.
  ++reads[name];
  auto it = files.find(name);
  if (it == files.end()) return ReadStatus::CannotOpen;
  out = it->second;
  return ReadStatus::Ok;
}

std::FILE* MemFiles::create(const std::string& name) {
  // Every created stream stays in streams_ until collect; if a name is created twice, collect
  // keeps the later stream's contents.
  auto* s = new Stream;
  s->name = name;
  s->file = open_memstream(&s->buffer, &s->size);
  streams_.push_back(s);
  return s->file;
}

void MemFiles::remove(const std::string& name) {
  written.erase(name);
  // A cleared name makes collect skip the stream, so a removed output does not come back in
  // written.
  for (Stream* s : streams_)
    if (s->name == name) s->name.clear();
}

void MemFiles::collect() {
  for (Stream* s : streams_) {
    // The buffer and size are read as open_memstream last set them, that is, at the stream's last
    // flush or close.
    if (!s->name.empty() && s->buffer) written[s->name] = std::string(s->buffer, s->size);
    std::free(s->buffer);
    delete s;
  }
  streams_.clear();
}

MemFiles::~MemFiles() {
  for (Stream* s : streams_) {
    std::free(s->buffer);
    delete s;
  }
}

Assembled run_assembler(const std::vector<std::string>& args, const std::map<std::string, std::string>& files,
                        bool line_records) {
  MemFiles mem;
  mem.files = files;
  Capture out, err;
  Assembled result;
  {
    AssemblerRun run(ConfigBlock(kDefaultBlock), mem, out.file, err.file);
    run.context().records.enabled = line_records;
    result.status = run.run(args, "zelasm");
    result.replayed = run.context().records.replayed;
  }
  mem.collect();
  result.out = out.take();
  result.err = err.take();
  result.written = mem.written;
  result.reads = mem.reads;
  // The object is the output named "t.o"; without it, the object stays empty.
  auto it = mem.written.find("t.o");
  if (it != mem.written.end()) result.object.assign(it->second.begin(), it->second.end());
  return result;
}

Assembled assemble_text(const std::string& source, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& files, bool line_records) {
  std::map<std::string, std::string> all = files;
  // The given source replaces any "t.s" in files and is passed as the last argument.
  all["t.s"] = source;
  std::vector<std::string> full = args;
  full.push_back("t.s");
  return run_assembler(full, all, line_records);
}

std::vector<uint8_t> Assembled::area(unsigned i) const {
  ZofView view;
  if (!open_object(object, view) || i >= view.areas().size()) return {};
  ByteView c = view.areas()[i].contents;
  return std::vector<uint8_t>(c.data, c.data + c.size);
}

std::vector<uint32_t> Assembled::words(unsigned i) const {
  ZofView view;
  if (!open_object(object, view) || i >= view.areas().size()) return {};
  ByteView c = view.areas()[i].contents;
  std::vector<uint32_t> out;
  // Trailing bytes short of a whole word are dropped, so 10 bytes give 2 words.
  for (std::size_t at = 0; at + 4 <= c.size; at += 4) out.push_back(c.word_or(at, 0));
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> Assembled::relocs(unsigned i) const {
  ZofView view;
  if (!open_object(object, view) || i >= view.areas().size()) return {};
  std::vector<std::pair<uint32_t, uint32_t>> out;
  ByteView r = view.areas()[i].relocs;
  // Each relocation is read as a pair of words from an 8-byte group, in order.
  for (std::size_t at = 0; at + 8 <= r.size; at += 8) out.push_back({r.word_or(at, 0), r.word_or(at + 4, 0)});
  return out;
}

std::vector<std::string> Assembled::symbol_names() const {
  ZofView view;
  std::vector<std::string> names;
  if (!open_object(object, view)) return names;
  for (uint32_t i = 0; i < view.header().num_symbols; ++i) {
    auto s = view.symbol(i);
    // Listing stops at the first symbol that cannot be read, and a name that cannot be read is
    // listed as "?".
    if (!s) break;
    auto name = view.strings().at(s->name);
    names.push_back(name ? std::string(*name) : "?");
  }
  return names;
}

std::string in_code_area(const std::string& lines) {
  return "        AREA |code|, CODE\n" + lines + "        END\n";
}

std::string in_data_area(const std::string& lines) {
  return "        AREA |data|, DATA\n" + lines + "        END\n";
}

}  // namespace zel::as::test
