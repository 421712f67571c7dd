// The real program in the offscreen toolkit, started once per test process;
// each test gets a fresh test driver, a main window without a picture and
// the placement options at their defaults.
#pragma once

#include "services/app_state.h"
#include "app/window/display.h"
#include "app/window/main_window.h"
#include "app/window/startup.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/test_driver.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

// Ends the program's windows while the toolkit is whole: left to the exit
// handlers they would close after some of the toolkit's own statics.
class BackendEnd : public ::testing::Environment {
public:
    explicit BackendEnd(std::unique_ptr<platform::Backend>& backend) : backend_(backend) {}
    void TearDown() override {
        platform::Install(nullptr);
        backend_.reset();
    }

private:
    std::unique_ptr<platform::Backend>& backend_;
};

inline platform::Backend& Backend() {
    static std::unique_ptr<platform::Backend> backend;
    if (backend)
        return *backend;
    backend = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "ornim-test";
        static char* argv[] = {name, nullptr};
        auto b = platform::qt::CreateQtBackend(argc, argv);
        platform::Install(b.get());
        RegisterResources();
        platform::qt::TestDriver startDriver(*b);
        startDriver.onUnexpected = [](const std::string& text) {
            ADD_FAILURE() << "box at start-up: " << text;
        };
        EXPECT_TRUE(StartUp({}, platform::ShowNormal));
        startDriver.dispatch = DispatchLoopMessage;
        startDriver.PumpUntilIdle();
        return b;
    }();
    ::testing::AddGlobalTestEnvironment(new BackendEnd(backend));
    return *backend;
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }

    // A new driver, no picture, the placement options at their defaults.
    void Fresh() {
        platform::Backend& b = Backend();
        driver.reset(); // its hooks go before the new driver sets its own
        driver = std::make_unique<platform::qt::TestDriver>(b);
        driver->dispatch = DispatchLoopMessage;
        driver->onUnexpected = [](const std::string& text) {
            ADD_FAILURE() << "unexpected box: " << text;
        };
        SetOption(Opt::AutoResize, 1);
        SetOption(Opt::PosMode, 105);
        SetOption(Opt::ShowSBars, 1);
        SetOption(Opt::ResizeOnLoad, 101);
        ShowScrollBars(true);
        CurrentImage().Clear();
        SetCurrentFilePath("UNTITLED");
        PlaceWindow();
        driver->PumpUntilIdle();
        driver->titles.clear();
        driver->drawn.clear();
    }
    void TearDown() override {
        EXPECT_EQ(driver->PendingExpectations(), 0u) << "a box the test expected never came";
    }

    platform::WindowId Main() const { return MainWindow(); }

    // Opens a file the way a name on the command line does (command 143),
    // and waits until all is quiet; true when a picture is shown.
    bool Open(const std::string& path) {
        SetPendingCommandLine({path});
        platform::Current().PostMessage({Main(), platform::MsgUser, 143, 0});
        driver->PumpUntilIdle();
        return CurrentImage().HasImage();
    }

    std::unique_ptr<platform::qt::TestDriver> driver;
    testutil::TempDir dir;
};

// Writes an uncompressed Windows BMP with 1, 4, 8 or 24 bits per pixel;
// `pixel` gives a colour value (24 bits) or a colour-table index.
inline void WriteBmp(const std::string& path, int width, int height, int bits,
                     const std::vector<ColorValue>& table,
                     const std::function<std::uint32_t(int x, int y)>& pixel) {
    const std::uint32_t rowBytes = ((std::uint32_t(width) * bits + 31) / 32) * 4;
    const std::uint32_t tableBytes = bits == 24 ? 0 : std::uint32_t(table.size()) * 4;
    const std::uint32_t offset = 14 + 40 + tableBytes;
    testutil::Bytes b;
    b.str("BM").u32(offset + rowBytes * std::uint32_t(height)).u32(0).u32(offset);
    b.u32(40).u32(std::uint32_t(width)).u32(std::uint32_t(height)).u16(1).u16(unsigned(bits));
    b.u32(0).u32(rowBytes * std::uint32_t(height)).u32(2835).u32(2835);
    b.u32(bits == 24 ? 0 : std::uint32_t(table.size())).u32(0);
    if (bits != 24)
        for (ColorValue c : table)
            b.u8(BlueOf(c)).u8(GreenOf(c)).u8(RedOf(c)).u8(0);
    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = pixel(x, y);
            if (bits == 24) {
                row[std::size_t(x) * 3] = std::uint8_t(BlueOf(v));
                row[std::size_t(x) * 3 + 1] = std::uint8_t(GreenOf(v));
                row[std::size_t(x) * 3 + 2] = std::uint8_t(RedOf(v));
            } else {
                int perByte = 8 / bits;
                int shift = 8 - bits * (x % perByte + 1);
                row[std::size_t(x / perByte)] |= std::uint8_t(v << shift);
            }
        }
        b.data.insert(b.data.end(), row.begin(), row.end());
    }
    testutil::WriteFile(path, b.data);
}

} // namespace guitest
