// GUI tests on a desktop of the test program's own: an X server managed by
// openbox, the pointer and keys driven by xdotool as a person drives them.
// The tests skip themselves where those programs are missing.
#pragma once

#include "gui_fixture.h"
#include "x_desktop.h"

#include <string>
#include <vector>

namespace xtest {

// The desktop, started once for the test program before the toolkit.
inline const ManagedDesktop& managedDesktop = *static_cast<ManagedDesktop*>(
    ::testing::AddGlobalTestEnvironment(new ManagedDesktop("1280x1024x24")));

class DesktopGuiTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        if (!managedDesktop.missing.empty())
            GTEST_SKIP() << managedDesktop.missing;
        guitest::GuiTest::SetUp();
    }

    // Runs xdotool with `args` to its end while the window keeps working;
    // its output goes to the file `out` when one is named.
    int XDoTool(std::vector<std::string> args, const std::string& out = {}) {
        args.insert(args.begin(), "xdotool");
        return WaitFor(Spawn(args, out), [&] { driver->PumpFor(10); });
    }
};

} // namespace xtest
