#include "app/window/slideshow.h"

#include "app/file/file_commands.h"
#include "app/window/display.h"
#include "app/window/full_screen.h"
#include "app/window/preload.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "settings/settings.h"

#include <string>

namespace {

platform::Backend& P() { return platform::Current(); }

// Puts the loaded slide on the screen; on return it has been painted.
void ShowSlide() {
    const platform::WindowId main = MainWindow();
    if (GetOption(Opt::SSFullScreen)) {
        if (P().IsIconic(main)) {
            if (GetOption(Opt::PopupIcon))
                P().ShowWindow(main, platform::ShowRestore);
            else
                PlaceWindow(); // the icon shows the new picture
        }
        if (!P().IsIconic(main))
            RepaintFullScreen();
        return;
    }
    PlaceWindow();
    P().UpdateWindow(main);
}

// The pause after a slide: a delay, or until the pause is ended by hand.
void Pause() {
    SetBatchPause(true);
    bool timed = false;
    if (GetOption(Opt::SSAuto)) {
        const int seconds = GetOption(Opt::SSNSecondsDelay);
        if (seconds == 0) {
            SetBatchPause(false);
        } else if (P().SetTimer(MainWindow(), kSlideTimer, seconds * 1000)) {
            timed = true;
        } else {
            // No timer: this show and the later ones wait for a click.
            SetOption(Opt::SSAuto, 0);
        }
    }
    if (IsBatchPausing())
        ShowStatusMenu(kStatusPausing);
    while (IsBatchPausing() && !IsBatchStopRequested()) {
        if (!PumpOne())
            break;
    }
    if (timed)
        P().KillTimer(MainWindow(), kSlideTimer);
    SetBatchPause(false);
}

} // namespace

void SlideTimerFired() { SetBatchPause(false); }

void RunSlideshow(const BatchSource& source) {
    const int n = BatchFileCount(source);
    if (n <= 0)
        return;
    bool again = false;
    do {
        for (int i = 0; i < n; ++i) {
            SetBatchIndex(i);
            if (IsBatchStopRequested() || IsQuitting())
                break;
            if (!OpenNamedFile(BatchFileName(source, i)))
                continue;
            ShowSlide();
            const bool cycle = GetOption(Opt::SSCycle) != 0;
            if (i == n - 1 && !cycle)
                break; // the show ends with the last slide on screen
            // The next slide is read while this one is looked at.
            StartReadAhead(BatchFileName(source, (i + 1) % n));
            Pause();
        }
        again = GetOption(Opt::SSCycle) != 0 && !IsBatchStopRequested() && !IsQuitting();
    } while (again);
    // A read ahead that no slide took holds memory for nothing.
    DiscardPreload();
}
