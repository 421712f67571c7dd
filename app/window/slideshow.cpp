#include "app/window/slideshow.h"

#include "app/file/file_commands.h"
#include "app/window/display.h"
#include "app/window/full_screen.h"
#include "app/window/preload.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "settings/settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

platform::Backend& P() { return platform::Current(); }

using Clock = std::chrono::steady_clock;

// For the slideshow benchmark (ORNIM_TIME_SLIDESHOW): for each slide that
// follows a timed pause, the time from the pause's end (the slide timer's
// message) to the end of the slide's first paint goes to standard error,
// with how late the timer came; the program ends after the show.
struct SlideTiming {
    bool on = std::getenv("ORNIM_TIME_SLIDESHOW") != nullptr;
    Clock::time_point due;   // when the delay should end
    Clock::time_point ended; // when the timer ended it
    bool timerEnded = false;
};
SlideTiming timing;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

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
        if (!P().IsIconic(main)) {
            // The copy the view shows, made with the slide read ahead.
            DIBImage prepared;
            RepaintFullScreen(TakeFullScreenCopy(prepared) ? &prepared : nullptr);
        }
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
            timing.due = Clock::now() + std::chrono::seconds(seconds);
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

void SlideTimerFired() {
    if (timing.on && IsBatchPausing()) {
        timing.ended = Clock::now();
        timing.timerEnded = true;
    }
    SetBatchPause(false);
}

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
            const bool timed = timing.timerEnded;
            timing.timerEnded = false;
            if (!OpenNamedFile(BatchFileName(source, i)))
                continue;
            ShowSlide();
            if (timed)
                std::fprintf(stderr,
                             "slide %d: %.1f ms from the delay's end to its first paint "
                             "(timer %+.1f ms from the delay)\n",
                             i + 1, Milliseconds(Clock::now() - timing.ended),
                             Milliseconds(timing.ended - timing.due));
            const bool cycle = GetOption(Opt::SSCycle) != 0;
            if (i == n - 1 && !cycle)
                break; // the show ends with the last slide on screen
            // The next slide is read while this one is looked at.
            const platform::WindowRect view =
                GetOption(Opt::SSFullScreen) ? FullScreenClientRect() : platform::WindowRect{};
            StartReadAhead(BatchFileName(source, (i + 1) % n), view.Width(), view.Height());
            Pause();
        }
        again = GetOption(Opt::SSCycle) != 0 && !IsBatchStopRequested() && !IsQuitting();
    } while (again);
    // A read ahead that no slide took holds memory for nothing.
    DiscardPreload();
    if (timing.on)
        P().PostQuitMessage(0);
}
