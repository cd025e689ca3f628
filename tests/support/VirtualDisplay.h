// A virtual X display (Xvfb) for the window suites, started once per suite process unless
// KIVRA_TEST_DISPLAY names one already running. Sets DISPLAY and the quiet, GL-free GTK
// environment for this process and the programs it starts.
#pragma once

#include <memory>
#include <string>

namespace kivra::test {

class BackgroundProcess;

class VirtualDisplay {
  public:
    // The display of this process, started on first use; empty when none could be had.
    static const std::string& Get();

  private:
    VirtualDisplay();
    std::unique_ptr<BackgroundProcess> server_;
    std::string name_;
};

}  // namespace kivra::test
