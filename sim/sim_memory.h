// Target memory: a flat 32-bit byte-addressed space held as 65536 pages of
// 64 KB. Every page starts as the shared zero-filled blank page and gets its
// own storage at the first store. Words are host words at (a & 0xFFFC) of the
// page; bytes are swapped within the word (address XOR 3) when the target's
// byte order differs from the host's, so that changing the target order
// never moves stored words.
//
// Every store, counted or not, goes through mem_write_word/mem_write_byte
// (one test of st.write_pages on the common path):
// the one write path that keeps the decoded-instruction cache right and
// holds back words written into instructions already fetched.
//
// There is no protection and no abort: every address can be read and written.
#pragma once

#include "sim/sim_state.h"

#include <bit>
#include <cstdint>
#include <cstring>

#ifndef ZEL_SIM_INLINE
#define ZEL_SIM_INLINE [[gnu::always_inline]] inline
#endif

namespace zel {

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;
constexpr uint32_t kPageSize = 0x10000;
constexpr uint32_t kPageCount = 0x10000;

// Allocates the page table and the blank page; false when the host has no
// memory for them. Appends the size piece to st.banner.
bool mem_init(SimState& st, uint32_t size);
void mem_free(SimState& st);

// Storage for a blank page about to be written, or null when the host cannot
// allocate it (the run then stops with st.fatal_status set).
uint8_t* mem_allocate_page(SimState& st, uint32_t address);
// Invalidates the decoded entry of a written code word and, while an
// instruction runs, holds the old word if it is one of the two fetched
// behind it.
void mem_code_write(SimState& st, uint32_t address);
// Host poll for the break key, and pending stop requests.
void sim_poll_host(SimState& st);

// ---- Raw accesses (no cycles) ----

ZEL_SIM_INLINE uint32_t mem_read_word(const SimState& st, uint32_t a) {
  uint32_t w;
  std::memcpy(&w, st.page_table[a >> 16] + (a & 0xFFFC), 4);
  return w;
}

ZEL_SIM_INLINE uint32_t mem_read_byte(const SimState& st, uint32_t a) {
  return st.page_table[a >> 16][(a & 0xFFFF) ^ st.lane_xor];
}

// The slow half of the store path: a blank page gets storage, a code page
// has its decoded word invalidated.
uint8_t* mem_page_for_write_slow(SimState& st, uint32_t a);

ZEL_SIM_INLINE uint8_t* mem_page_for_write(SimState& st, uint32_t a) {
  if (uint8_t* page = st.write_pages[a >> 16]) [[likely]]
    return page;
  return mem_page_for_write_slow(st, a);
}

ZEL_SIM_INLINE void mem_write_word(SimState& st, uint32_t a, uint32_t w) {
  if (uint8_t* page = mem_page_for_write(st, a)) std::memcpy(page + (a & 0xFFFC), &w, 4);
}

ZEL_SIM_INLINE void mem_write_byte(SimState& st, uint32_t a, uint32_t b) {
  if (uint8_t* page = mem_page_for_write(st, a)) page[(a & 0xFFFF) ^ st.lane_xor] = uint8_t(b);
}

// ---- Counted accesses of the execution core ----

// Adds k sequential cycles; polls the host whenever the count reaches a
// multiple of 8192, whichever access made it do so.
inline void mem_add_s(SimState& st, uint32_t k) {
  uint32_t old = st.s_cycles;
  st.s_cycles = old + k;
  if ((old >> 13) != (st.s_cycles >> 13)) [[unlikely]]
    sim_poll_host(st);
}

inline uint32_t mem_fetch_seq(SimState& st, uint32_t a) {
  mem_add_s(st, 1);
  return mem_read_word(st, a);
}
inline uint32_t mem_fetch_nonseq(SimState& st, uint32_t a) {
  st.n_cycles += 1;
  return mem_read_word(st, a);
}
inline uint32_t mem_load_word_seq(SimState& st, uint32_t a) {
  mem_add_s(st, 1);
  return mem_read_word(st, a);
}
inline uint32_t mem_load_word(SimState& st, uint32_t a) {
  st.n_cycles += 1;
  return mem_read_word(st, a);
}
inline uint32_t mem_load_byte(SimState& st, uint32_t a) {
  st.n_cycles += 1;
  return mem_read_byte(st, a);
}
inline void mem_store_word_seq(SimState& st, uint32_t a, uint32_t w) {
  mem_add_s(st, 1);
  mem_write_word(st, a, w);
}
inline void mem_store_word(SimState& st, uint32_t a, uint32_t w) {
  st.n_cycles += 1;
  mem_write_word(st, a, w);
}
inline void mem_store_byte(SimState& st, uint32_t a, uint32_t b) {
  st.n_cycles += 1;
  mem_write_byte(st, a, b);
}
inline uint32_t mem_swap_word(SimState& st, uint32_t a, uint32_t w) {
  st.n_cycles += 2;
  uint32_t old = mem_read_word(st, a);
  mem_write_word(st, a, w);
  return old;
}
inline uint32_t mem_swap_byte(SimState& st, uint32_t a, uint32_t b) {
  st.n_cycles += 2;
  uint32_t old = mem_read_byte(st, a);
  mem_write_byte(st, a, b);
  return old;
}
inline void mem_idle(SimState& st, uint32_t k) {
  st.i_cycles += k;
  st.mem_abort = 0;
}
inline void mem_coproc(SimState& st, uint32_t k) {
  st.c_cycles += k;
  st.mem_abort = 0;
}

// ---- Uncounted accesses (debugger, monitor, breakpoints) ----

inline uint32_t mem_peek_word(const SimState& st, uint32_t a) { return mem_read_word(st, a); }
inline uint32_t mem_peek_byte(const SimState& st, uint32_t a) { return mem_read_byte(st, a); }
inline void mem_poke_word(SimState& st, uint32_t a, uint32_t w) { mem_write_word(st, a, w); }
inline void mem_poke_byte(SimState& st, uint32_t a, uint32_t b) { mem_write_byte(st, a, b); }

// Number of pages with their own storage (for tests and statistics).
uint32_t mem_pages_allocated(const SimState& st);

}  // namespace zel
