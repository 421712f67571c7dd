#include "app/window/preload.h"

#include "app/window/full_screen.h"
#include "services/longop.h"
#include "formats/filetypes.h"
#include "image/page_fill.h"
#include "settings/settings.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// What identifies the file read: a file replaced or written since then
// differs in one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool plain = false; // a regular file

    static FileStamp Of(const std::string& path) {
        FileStamp s;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            s.device = st.st_dev;
            s.inode = st.st_ino;
            s.size = st.st_size;
            s.modified = st.st_mtim;
            s.plain = S_ISREG(st.st_mode);
        }
        return s;
    }
    bool operator==(const FileStamp& o) const {
        return size >= 0 && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The processors the program may use.
struct Processors {
    cpu_set_t set;
    bool known = false;
    Processors() { known = ::sched_getaffinity(0, sizeof set, &set) == 0; }
};

// A new thread waits on the processor of the thread that made it until the
// scheduler moves it, and the start of the window keeps that processor
// busy. The read is sent to another processor at once; once it runs, it
// may go anywhere again (RestoreProcessors).
void StartElsewhere(std::thread& thread, const Processors& all) {
    const int here = ::sched_getcpu();
    if (!all.known || here < 0 || CPU_COUNT(&all.set) < 2 || !CPU_ISSET(here, &all.set))
        return;
    cpu_set_t others = all.set;
    CPU_CLR(here, &others);
    ::pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
}

void RestoreProcessors(const Processors& all) {
    if (all.known)
        ::pthread_setaffinity_np(::pthread_self(), sizeof all.set, &all.set);
}

struct Preload {
    std::string path;
    std::string settingsPath;
    bool optionsSet = false; // the options are given, not read from settingsPath
    bool atStart = false; // the window system starts on another processor meanwhile
    DisplayClass display = DC_TRUE_COLOR;
    Processors processors;
    OptionOverlay options;
    DIBImage image;
    int viewWidth = 0, viewHeight = 0; // the full-screen view to make a copy for
    DIBImage view;
    BackgroundRead read;
    FileStamp stamp; // taken before the read starts
    int ok = 0;
    bool started = false; // the reader ran (the options allowed it)

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;

    void Run() {
        RestoreProcessors(processors);
        // With no processor left over while the window system starts, the
        // picture's pages are faulted in by this thread as it writes them.
        if (atStart && processors.known && CPU_COUNT(&processors.set) < 3)
            AllowBackgroundPageFill(false);
        UseOptionOverlay(&options);
        try {
            if (!optionsSet)
                ReadOptionOverlay(settingsPath, display, options);
            // Quantizing while reading uses the program-wide quantizer:
            // that read is left to the program.
            if (!GetOption(Opt::NeedQuantizeRead) && !GetOption(Opt::UseSysPalette)) {
                started = true;
                read.image = &image;
                image.undoEnabled = false;
                image.reportsPaletteChanges = false;
                SetBackgroundRead(&read);
                ok = ReadImageFile(image, path.c_str());
                if (ok > 0 && viewWidth > 0 && viewHeight > 0 && !read.cancel)
                    FullScreenCopy(image, viewWidth, viewHeight, view);
            }
        } catch (...) {
            ok = 0;
        }
        SetBackgroundRead(nullptr);
        UseOptionOverlay(nullptr);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_all();
    }

    void Stop() {
        read.cancel = true;
        if (thread.joinable())
            thread.join();
    }

    ~Preload() { Stop(); }

    // Whether the picture read is what the load would read now.
    bool Usable() const {
        if (!started || ok <= 0 || read.asked || read.cancel || options.written)
            return false;
        for (int i = 0; i < int(Opt::Count); ++i)
            if (options.read.test(std::size_t(i)) && options.values[i] != GetOption(Opt(i)))
                return false;
        return stamp == FileStamp::Of(path);
    }
};

std::unique_ptr<Preload> current;
// The full-screen copy of the picture the last LoadPreloaded took.
DIBImage takenView;

void DiscardBeforeIo() { DiscardPreload(); }

} // namespace

namespace {

// Starts the thread over `preload`, whose options are set; false when no
// read was started.
bool Launch(std::unique_ptr<Preload> preload) {
    Preload* p = preload.get();
    try {
        p->thread = std::thread([p] { p->Run(); });
    } catch (const std::system_error&) {
        return false; // no thread: the load reads the file as usual
    }
    StartElsewhere(p->thread, p->processors);
    current = std::move(preload);
    SetImageIoGate(DiscardBeforeIo);
    return true;
}

} // namespace

void StartReadAhead(const std::string& path, int viewWidth, int viewHeight) {
    DiscardPreload();
    const FileStamp stamp = FileStamp::Of(path);
    if (path.empty() || !stamp.plain)
        return;
    auto preload = std::make_unique<Preload>();
    preload->path = path;
    preload->stamp = stamp;
    preload->viewWidth = viewWidth;
    preload->viewHeight = viewHeight;
    // The options as the program holds them now: the load that takes the
    // picture compares them with its own again.
    for (int i = 0; i < int(Opt::Count); ++i)
        preload->options.values[i] = GetOption(Opt(i));
    preload->optionsSet = true;
    Launch(std::move(preload));
}

void StartPreload(const std::string& path, const std::string& settingsPath) {
    if (current || path.empty())
        return;
    // Only plain files: a pipe or a device could keep the thread waiting
    // for ever, and the program could then not end it.
    const FileStamp stamp = FileStamp::Of(path);
    if (!stamp.plain)
        return;
    auto preload = std::make_unique<Preload>();
    preload->path = path;
    preload->stamp = stamp;
    preload->settingsPath = settingsPath;
    preload->atStart = true;
    // The screen is not known yet: a true-colour one unless one is forced.
    preload->display = DisplayClassFor(false, 24);
    Launch(std::move(preload));
}

void DiscardPreload() {
    SetImageIoGate(nullptr);
    current.reset();
    takenView.Clear();
}

void WaitPreload() {
    if (!current)
        return;
    std::unique_lock<std::mutex> lock(current->mutex);
    current->finished.wait(lock, [] { return current->done; });
}

bool TakeFullScreenCopy(DIBImage& copy) {
    if (!takenView.HasImage())
        return false;
    copy.Clear();
    copy.undoEnabled = false;
    copy.reportsPaletteChanges = false;
    copy.AttachDib(takenView.DetachDib());
    return true;
}

int LoadPreloaded(DIBImage& image, const std::string& path) {
    takenView.Clear();
    if (!current)
        return -1;
    if (current->path != path) {
        DiscardPreload();
        return -1;
    }
    std::unique_ptr<Preload> p = std::move(current);
    SetImageIoGate(nullptr);
    // Wait as a load does: the title shows the progress and a cancel
    // request ends the read.
    for (;;) {
        if (!ProgressPercent(p->read.percent)) {
            p->Stop();
            image.fileName = path.c_str();
            image.Clear();
            return FinishImageLoad(image, 0);
        }
        std::unique_lock<std::mutex> lock(p->mutex);
        if (p->finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return p->done; }))
            break;
    }
    p->thread.join();
    if (!p->Usable())
        return -1;
    image.fileName = path.c_str();
    image.Clear();
    image.TakeReadResult(p->image);
    const std::int32_t width = image.Width(), height = image.Height();
    const int colors = image.GetNumColors();
    const int ok = FinishImageLoad(image, 1);
    // A picture the load resized or reduced is no longer the one the copy
    // was made from.
    if (ok && image.Width() == width && image.Height() == height &&
        image.GetNumColors() == colors) {
        takenView.undoEnabled = false;
        takenView.reportsPaletteChanges = false;
        if (p->view.HasImage())
            takenView.AttachDib(p->view.DetachDib());
    }
    return ok;
}
