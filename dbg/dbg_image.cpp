// The ZIF loader.
#include "dbg/dbg_image.h"

#include <cstdio>
#include <memory>

#include "objfmt/zif.h"
#include "support/byte_order.h"
#include "support/isa.h"

namespace zel::dbg {
namespace {

constexpr uint32_t kHeaderSize = zif::kHeaderSize;
constexpr uint32_t kBlock = 256;
// Zero-initialised parts beyond this are taken as a damaged header.
constexpr uint32_t kMaxZeroInit = 256u << 20;

// Only the top byte is compared with zif::kBlOpcode; the branch offset is ignored.
bool is_bl(uint32_t w) { return (w & 0xFF000000u) == zif::kBlOpcode; }
// The zero-init header word must be one of these for the file to count as an image. Testing both
// the raw and the byte-swapped word tells a wrong byte order apart from a file that is not an
// image.
bool plausible_word2(uint32_t w) { return is_bl(w) || w == 0x0FB00000u || w == zif::kNop; }

// As a unique_ptr deleter it is never called for a null FILE.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Copies `count` bytes from the file's current position to target memory.
int download(DebugCore& core, FILE* f, uint32_t address, uint32_t count) {
  // Copies in 256-byte blocks. A short read gives kFileReadFailure on a stream error and
  // kImageShort at end of file. Blocks written before a failure stay in target memory.
  uint8_t block[kBlock];
  while (count > 0) {
    uint32_t n = count < kBlock ? count : kBlock;
    size_t got = std::fread(block, 1, n, f);
    if (got != n) return std::ferror(f) ? kFileReadFailure : kImageShort;
    if (core.write_memory(address, block, n) != kOk) return kWriteFailed;
    address += n;
    count -= n;
  }
  return kOk;
}

int zero_fill(DebugCore& core, uint32_t address, uint32_t count) {
  uint8_t block[kBlock] = {};
  while (count > 0) {
    uint32_t n = count < kBlock ? count : kBlock;
    if (core.write_memory(address, block, n) != kOk) return kWriteFailed;
    address += n;
    count -= n;
  }
  return kOk;
}

}  // namespace

static int load_inner(DebugCore& core, FILE* stream, const std::string& name, Section*& section) {
  // File takes ownership, so every return closes the stream. A null stream from a failed fopen
  // gives kFileNotFound.
  File file(stream);
  if (!file) return kFileNotFound;
  uint8_t header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, file.get()) != kHeaderSize) return kImageFormat;
  ByteOrder order = core.byte_order();
  auto word = [&](int i) { return load32(header + 4 * i, order); };
  if (!plausible_word2(word(zif::kWordZeroInit))) {
    uint32_t swapped = byte_swap32(word(zif::kWordZeroInit));
    return plausible_word2(swapped) ? kWrongByteSex : kImageFormat;
  }
  // The size is taken once so that every part can be checked against it before it is read.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return kFileReadFailure;
  long file_size_long = std::ftell(file.get());
  if (file_size_long < 0) return kFileReadFailure;
  uint64_t file_size = uint64_t(file_size_long);

  uint32_t ro_size = word(zif::kWordRoSize), rw_size = word(zif::kWordRwSize);
  uint32_t debug_size = word(zif::kWordDebugSize), zi_size = word(zif::kWordZiSize);
  uint32_t debug_type = word(zif::kWordDebugType);
  uint32_t code_start = word(zif::kWordImageBase);
  uint32_t code_end = code_start + ro_size;
  // Data follows the code directly unless the address-mode word sets the data-base flag.
  uint32_t data_start = (word(zif::kWordAddressMode) & zif::kAddressModeDataBase) ? word(zif::kWordDataBase) : code_end;
  uint32_t data_end = data_start + rw_size;
  bool executable = is_bl(word(zif::kWordEntry));

  int e = kOk;
  uint64_t image_bytes;
  // An executable image is copied whole, header included, from offset 0 to code_start. Otherwise
  // the header is skipped, code and data go to their own bases, and the zero-init area after the
  // data is cleared, bounded by 256 MiB and by the 32-bit address space.
  if (executable) {
    image_bytes = uint64_t(ro_size) + rw_size;
    if (image_bytes > file_size) return kImageShort;
    std::fseek(file.get(), 0, SEEK_SET);
    e = download(core, file.get(), code_start, uint32_t(image_bytes));
  } else {
    image_bytes = uint64_t(kHeaderSize) + ro_size + rw_size;
    if (image_bytes > file_size) return kImageShort;
    if (zi_size > kMaxZeroInit || uint64_t(data_end) + zi_size > 0x100000000ull) return kImageFormat;
    std::fseek(file.get(), kHeaderSize, SEEK_SET);
    e = download(core, file.get(), code_start, ro_size);
    if (!e) e = download(core, file.get(), data_start, rw_size);
    if (!e) e = zero_fill(core, data_end, zi_size);
  }
  if (e) return e;

  std::vector<uint8_t> tables;
  if ((debug_type & 3) != 0 || debug_size != 0) {
    // In both branches the file position now equals image_bytes, so the tables are read from just
    // after the image.
    if (image_bytes + debug_size > file_size) return kImageShort;
    tables.resize(debug_size);
    if (debug_size && std::fread(tables.data(), 1, debug_size, file.get()) != debug_size) return kFileReadFailure;
  }
  file.reset();

  Section* target = nullptr;
  // Reloading the image of the same name clears and refills its section in place; any other name
  // adds a new section.
  if (core.image() && core.image()->name == name) {
    target = core.image();
    core.clear_section(*target);
  } else {
    target = &core.add_section(name);
  }
  target->executable = executable;
  target->code_start = code_start;
  target->code_end = code_end;
  target->data_start = data_start;
  target->data_end = data_end;
  if (executable) {
    // For an executable, the entry is the target of the BL at that header word's address;
    // otherwise the entry word is an offset from code_start.
    target->entry = isa::branch_target(word(zif::kWordEntry), code_start + 4 * zif::kWordEntry);
  } else {
    target->entry = code_start + word(zif::kWordEntry);
  }
  core.set_image(target);
  // section is set before the tables are converted, so any failure from here on lets load_guarded
  // remove the half-filled section.
  section = target;
  if (int te = convert_debug_tables(core, *target, std::move(tables))) return te;
  if (DebugVar* dir = core.find_variable("sourcedir")) core.set_search_path(*target, dir->text);

  uint32_t pc = executable ? code_start + 8 : target->entry;
  // The low mode bits are 0 for an executable and 3 otherwise, plus 16 when the address mode's low
  // byte is 32. By kModes this gives User26, SVC26, User32 or SVC32.
  uint32_t cpsr = (executable ? 0u : 3u) | ((word(zif::kWordAddressMode) & 0xFF) == 32 ? 16u : 0u);
  return core.after_image_load(pc, cpsr);
}

// A failed load leaves a defined state: a section it had begun to refill
// holds no consistent tables, so it goes, and with it everything that
// pointed into it; an image it never reached stays loaded. The breakpoints
// go back at once: they stay in force on whatever the target holds.
static int load_guarded(DebugCore& core, FILE* stream, const std::string& name, Section*& section) {
  // before_image_load runs before anything is read, and after_failed_load runs on every failure.
  core.before_image_load();
  // Starting from null means a failure before a section is chosen removes nothing.
  section = nullptr;
  int e = load_inner(core, stream, name, section);
  if (e) {
    if (section) core.remove_section(section);
    section = nullptr;
    core.after_failed_load();
  }
  return e;
}

int load_image_stream(DebugCore& core, FILE* stream, const std::string& name, Section*& section) {
  return load_guarded(core, stream, name, section);
}

// A failed fopen passes null, which load_inner reports as kFileNotFound.
int load_image(DebugCore& core, const std::string& name, Section*& section) {
  return load_guarded(core, std::fopen(name.c_str(), "rb"), name, section);
}

}  // namespace zel::dbg
