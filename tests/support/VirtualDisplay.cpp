#include "support/VirtualDisplay.h"

#include <stdlib.h>

#include <filesystem>

#include "support/ChildProcess.h"

namespace kivra::test {

VirtualDisplay::VirtualDisplay() {
    // GTK without GL, accessibility bus or settings daemon: quiet and quick under Xvfb.
    setenv("GTK_A11Y", "none", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    setenv("GDK_DEBUG", "gl-disable", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    if (const char* given = getenv("KIVRA_TEST_DISPLAY"); given && *given) {
        name_ = given;
    } else {
        // -displayfd picks a free display number and writes it when the server is ready. The
        // server runs its keymap compiler in its current folder, which must outlive the tests'
        // temporary cards.
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path("/");
        server_ = std::make_unique<BackgroundProcess>(
            "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp",
                                                      "-screen", "0", "1280x1024x24"});
        std::filesystem::current_path(here);
        if (auto line = server_->ReadLine(); line && !line->empty()) {
            name_ = ":" + *line;
        }
    }
    if (!name_.empty()) {
        setenv("DISPLAY", name_.c_str(), 1);
    }
}

const std::string& VirtualDisplay::Get() {
    // Lives for the whole suite; the server ends with the process's exit handlers.
    static VirtualDisplay* display = new VirtualDisplay;
    static struct Stop {
        ~Stop() { display->server_.reset(); }
    } stop;
    return display->name_;
}

}  // namespace kivra::test
