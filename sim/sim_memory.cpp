// Page table set-up and release, first-store page allocation, the code-write
// hook of the one write path, and the host poll.
#include "sim/sim_memory.h"

#include "sim/sim_block.h"
#include "sim/sim_decode.h"
#include "sim/sim_exec.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {

// Builds the paged target memory and tears it down, gives a page its own storage at its first
// store, and sends stores to pages holding decoded code through mem_code_write. Three page arrays
// share one index, the top 16 address bits: page_table for reads, write_pages as the store fast
// path and code_pages for decoded words. A page enters write_pages only when it has storage and no
// decoded code, so every other store takes mem_page_for_write_slow.
bool mem_init(SimState& st, uint32_t size) {
  st.memory_size = size ? size : 0x80000000u;
  st.page_table = static_cast<uint8_t**>(std::calloc(kPageCount, sizeof(uint8_t*)));
  st.code_pages = static_cast<Decoded**>(std::calloc(kPageCount, sizeof(Decoded*)));
  st.write_pages = static_cast<uint8_t**>(std::calloc(kPageCount, sizeof(uint8_t*)));
  st.blank_page = static_cast<uint8_t*>(std::calloc(1, kPageSize));
  if (!st.page_table || !st.code_pages || !st.write_pages || !st.blank_page) {
    mem_free(st);
    return false;
  }
  // Unwritten pages alias the zero-filled blank page, so reads need no storage.
  for (uint32_t i = 0; i < kPageCount; ++i) st.page_table[i] = st.blank_page;
  sim_set_big_endian(st, st.big_endian);
  // Sizes under 0xA00000 bytes print in Kbytes: 0x80000 gives 512Kbyte, while 0x1000000 gives
  // 16Mbyte.
  if (st.memory_size < 0xA00000)
    sim_banner(st, ", %dKbyte", int(st.memory_size / 1024));
  else
    sim_banner(st, ", %dMbyte", int(st.memory_size / 1048576));
  return true;
}

void mem_free(SimState& st) {
  sim_blocks_flush(st);
  if (st.page_table) {
    for (uint32_t i = 0; i < kPageCount; ++i)
      if (st.page_table[i] != st.blank_page) std::free(st.page_table[i]);
  }
  if (st.code_pages) {
    for (uint32_t i = 0; i < kPageCount; ++i) std::free(st.code_pages[i]);
  }
  std::free(st.blank_page);
  std::free(st.page_table);
  std::free(st.code_pages);
  std::free(st.write_pages);
  // Nulling the pointers makes a second call, such as the destructor's after a failed init, a
  // no-op.
  st.write_pages = nullptr;
  st.blank_page = nullptr;
  st.page_table = nullptr;
  st.code_pages = nullptr;
}

uint8_t* mem_allocate_page(SimState& st, uint32_t address) {
  auto* page = static_cast<uint8_t*>(std::calloc(1, kPageSize));
  if (!page) {
    char text[160];
    std::snprintf(text, sizeof text, "VIRadezav can't allocate VM page: %s", std::strerror(errno));
    sim_fatal(st, text, 13);
    return nullptr;
  }
  st.page_table[address >> 16] = page;
  // A page with decoded code stays out of write_pages, so each store to it reaches mem_code_write.
  if (!st.code_pages[address >> 16]) st.write_pages[address >> 16] = page;
  return page;
}

uint8_t* mem_page_for_write_slow(SimState& st, uint32_t a) {
  uint8_t* page = st.page_table[a >> 16];
  if (page == st.blank_page) page = mem_allocate_page(st, a);
  if (st.code_pages[a >> 16]) mem_code_write(st, a);
  return page;
}

void mem_code_write(SimState& st, uint32_t address) {
  uint32_t word_address = address & ~3u;
  Decoded& entry = st.code_pages[word_address >> 16][(word_address & 0xFFFF) >> 2];
  if (entry.flags & kDecodedInBlock) sim_blocks_flush(st);
  entry.op = kOpUndecoded;
  if (!st.running) return;
  // The two words behind the executing one are already in the pipeline.
  uint32_t distance = word_address - (st.cur_pc + 4);
  // Unsigned wrap keeps only cur_pc+4 and cur_pc+8: with cur_pc 0x1000, 0x1004 gives 0, 0x100C
  // gives 8 and 0x1000 wraps to a huge value.
  if (distance >= 8) return;
  for (uint32_t i = 0; i < st.held_count; ++i)
    if (st.held[i].address == word_address) return;
  if (st.held_count < 2) {
    // This runs before the store copies its data, so it reads the word's old value.
    st.held[st.held_count++] = {word_address, mem_read_word(st, word_address)};
    sim_update_attention(st);
  }
}

void sim_poll_host(SimState& st) {
  // The exchange consumes each stop request once.
  if (st.host.poll && st.host.poll(st.host.host_arg) != 0) st.stop_request.store(true);
  if (st.stop_request.exchange(false)) sim_request_stop(st);
}

uint32_t mem_pages_allocated(const SimState& st) {
  uint32_t count = 0;
  if (st.page_table)
    for (uint32_t i = 0; i < kPageCount; ++i) count += st.page_table[i] != st.blank_page;
  return count;
}

}  // namespace zel
