// The text-screen layer of the interactive tools: an 80 x 25 colour text
// screen addressed by column and row (0-based, with the position codes
// below), PC text attributes, single keys without echo, and a plain-screen
// mode in which printing writes bare text to standard output and everything
// else is ignored (the tools' command-line forms use it so that their output
// can be piped).
//
// The screen is drawn into an in-memory grid and shown by a screen device
// (support/scr_device.h): the terminal, or with ZEL_SCREEN=dump (or
// dump-attr) the dump device that prints the grid as text and reads keys
// from standard input.
// The terminal is restored by scr_close, at exit (including tool_fatal) and
// on the terminating signals.
#pragma once

#include <memory>

#include "support/scr_device.h"
#include "support/scr_grid.h"
#include "support/scr_keys.h"

namespace zel {

// Column codes for scr_print; any other value is a column as it is.
constexpr int kScrCentred = -1;       // 41 - (length + 1) / 2
constexpr int kScrFirstColumn = -2;   // 1
constexpr int kScrRightAligned = -3;  // 80 - length
// Row codes; any other value is a row as it is.
constexpr int kScrMiddleRow = -1;     // 13
constexpr int kScrTopRow = -2;        // 1
constexpr int kScrBottomRow = -3;     // the last row of the screen
// In either position: the current column or row (the last one given).
constexpr int kScrCurrent = -4;
// In either position: write where the cursor already is.
constexpr int kScrAtCursor = -5;

constexpr int kScrWidth = 80;
constexpr int kScrHeight = 25;

void scr_set_plain(bool plain);
bool scr_plain();

// Switches to the colour text screen (cursor hidden). In plain-screen mode
// it does nothing and succeeds.
ScrStatus scr_open();
// Shows the cursor and restores the terminal; does nothing when not open.
void scr_close();
// The next key, waiting for it (support/scr_keys.h codes), or kScrInputEnded.
int scr_getkey();
// Text at a position in an attribute (codes as above); '\n' in the text goes
// to the start of the next row.
void scr_print(int column, int row, const char* text, int attribute);
// Makes attribute (if non-zero) the current one.
void scr_set_attribute(int attribute);
// Makes a non-zero attribute the current one and clears the screen in it.
void scr_clear(int attribute);
// The double-line frame around the whole screen, in the current attribute.
void scr_frame();

int scr_current_attribute();
// The attribute scr_print uses for a requested one: 0x70 as it is; 0 the
// current one; 8 (bright) and 128 (blink) added to the current one; other
// values take the current background or foreground where their own is 0.
uint8_t scr_resolve_attribute(int requested, uint8_t current);

// Shows the screen as composed so far, without waiting for a key (for
// progress during long work).
void scr_refresh();
// The composed screen, as the device last received it or will next.
const TextGrid& scr_grid();
// Replaces the device chosen at scr_open (for tests); null restores the
// default choice.
void scr_use_device(std::unique_ptr<ScreenDevice> device);

}  // namespace zel
