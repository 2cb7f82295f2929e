// The toolkit on a screen device of the text-screen layer: the terminal
// (80 x 50 at least, pointer reports asked for) or, for scripted runs, the
// dump device. Keys are turned into BIOS codes; a key the terminal sent with
// Escape in front becomes Alt pressed, the Alt key code, Alt released.
#pragma once

#include <deque>
#include <memory>

#include "support/scr_device.h"
#include "wd/host.h"

namespace zel::wd {

class ScreenHost : public WdHost {
 public:
  explicit ScreenHost(std::unique_ptr<ScreenDevice> device);
  ~ScreenHost() override;
  // Enters the 80 x 50 screen; the terminal is restored by close or the
  // destructor.
  ScrStatus open();
  void close();

  bool has_mouse() const override { return mouse_; }
  long now_cs() override;
  HostInput next_input(int timeout_ms) override;
  void put_cells(int row, int col, const Cell* cells, int count) override;
  void flush() override;

 private:
  std::unique_ptr<ScreenDevice> device_;
  TextGrid grid_{kScreenWidth, kScreenHeight};
  std::deque<HostInput> queued_;
  bool open_ = false, mouse_ = false;
};

// The BIOS code of a key as the screen layer reports it.
int BiosKeyCode(const ScrInput& in);

// The device ZEL_SCREEN names: "dump" or "dump-attr" (standard input and
// output), else the terminal.
std::unique_ptr<ScreenDevice> WdDefaultScreenDevice();

}  // namespace zel::wd
