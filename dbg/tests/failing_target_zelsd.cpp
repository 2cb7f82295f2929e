// zelsd over a target that meets the host failures the simulator can meet,
// chosen by ZELSD_TEST_FAILURE, so that the tests see what a user would:
//   memory   the first open fails to set up memory (status 1)
//   monitor  the monitor's block cannot be allocated (15), after which the
//            open also reports the failed operating-system set-up (3)
//   page     a page of target memory cannot be allocated: on a write at or
//            above 0x100000, or as soon as the program runs (13)
// Otherwise it is the stand-in target.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dbg/sd_shell.h"
#include "dbg/standin_target.h"
#include "support/config_block.h"

ZEL_CONFIG_BLOCK(failing_zelsd_config, zel::kToolZelsd, 2, 0, 0, 1);

namespace {

class FailingTarget : public zel::dbg::StandinTarget {
 public:
  explicit FailingTarget(std::string failure) : failure_(std::move(failure)) {}

  int32_t RDI_open(uint32_t type, const zel::RDI_ConfigBlock* config, const zel::HostInterface* host) override {
    if (host) host_ = host;
    if (!(type & zel::RDIOpen_ResetOnly) && failure_ == "memory") {
      fatal("Memory interface failed to initialise. Exiting\n", 1);
      return zel::RDI_Err_Unimplemented;
    }
    if (!(type & zel::RDIOpen_ResetOnly) && failure_ == "monitor") {
      fatal("OS Memory: Cannot allocate memory", 15);
      fatal("Operating System interface failed to initialise. Exiting\n", 3);
      return zel::RDI_Err_Unimplemented;
    }
    return StandinTarget::RDI_open(type, config, host);
  }
  int32_t RDI_write(const void* source, uint32_t dest, uint32_t* nbytes) override {
    if (failure_ == "page" && dest >= 0x100000) return page_failure();
    return StandinTarget::RDI_write(source, dest, nbytes);
  }
  int32_t RDI_execute(uint32_t* handle) override {
    if (failure_ == "page") return page_failure();
    return StandinTarget::RDI_execute(handle);
  }

 private:
  void fatal(const char* message, int status) {
    if (host_ && host_->fatal) host_->fatal(host_->host_arg, message, status);
  }
  int32_t page_failure() {
    fatal("VIRadezav can't allocate VM page: Cannot allocate memory", 13);
    return zel::RDI_Err_DataAbort;
  }
  std::string failure_;
  const zel::HostInterface* host_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const char* failure = std::getenv("ZELSD_TEST_FAILURE");
  std::string which = failure ? failure : "";
  zel::dbg::Shell shell(stdout, stderr);
  zel::ConfigBlock config(failing_zelsd_config);
  return shell.run(argc, argv, config, [&](const zel::dbg::CoreOptions&) {
    return std::unique_ptr<zel::RDI_ProcTable>(new FailingTarget(which));
  });
}
