/*
 * Builds a contact sheet in steps a caller runs in order: probe every file for its type and size,
 * lay out the grid, create the background picture, fill it with thumbnails, then optionally
 * quantize. FillContactSheet walks the files in list order on the calling thread while
 * ThumbnailReaders decodes JPEG files ahead of it on worker threads. The two share slots guarded
 * by one mutex and one condition variable, and any file a worker cannot finish falls back to a
 * read on the calling thread. The JPEG denominator option is set per file and restored afterwards.
 * ResizeThumbnailEdge and GlobalResizeThumbnails adjust a layout that already exists.
 */
#include "batch/contact_sheet.h"

#include "formats/filetypes.h"
#include "retouch/color_depth.h"
#include "retouch/draw_text.h"
#include "services/longop.h"
#include "services/msgbox.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

SheetSize ContactSheetSize(int contaDim) {
    switch (contaDim) {
    case 0:
        return {640, 480};
    case 2:
        return {1024, 768};
    case 3:
        return {1280, 1024};
    default:
        return {800, 600};
    }
}

std::string ContactCaption(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The font is captured by value, so the returned measure stays usable after the caller's optional
// is gone; a failed measurement also yields zero extents rather than partial ones.
CaptionMeasure MeasureWithFont(const std::optional<platform::FontDescription>& font) {
    return [font](const std::string& caption, int& width, int& height) {
        width = height = 0;
        platform::TextRenderer* text = platform::Text();
        if (font && text && !text->MeasureText(*font, caption, width, height))
            width = height = 0;
    };
}

bool LayoutContactSheet(std::vector<ContactEntry>& entries,
                        const std::vector<std::string>& captions, int width, int height,
                        const CaptionMeasure& measure) {
    // Only pairs that have both an entry and a caption are laid out; any surplus entries are left
    // untouched.
    const int n = int(std::min(entries.size(), captions.size()));
    if (n == 0)
        return true;
    // Columns round sqrt(n) to the nearest integer and rows round up: n = 10 gives 3 columns (sqrt
    // 3.16) and rows 3 then 4, so 12 cells for 10 files.
    const int columns = std::max(1, int(std::sqrt(double(n)) + 0.5));
    int rows = n / columns;
    while (rows * columns < n)
        ++rows;
    int captionWidth = 0, captionHeight = 0;
    // Every cell reserves the first caption's height, so all rows are equally tall; each entry
    // still records its own caption extent in the loop.
    measure(captions[0], captionWidth, captionHeight);
    // Gaps are 5 pixels between cells and at both edges: 800 wide with 3 columns gives (800 - 20)
    // / 3 = 260 per cell; 600 high, 4 rows and 14-pixel captions give (600 - 56 - 25) / 4 = 129.
    const int cellWidth = (width - (5 * columns + 5)) / columns;
    const int cellHeight = (height - captionHeight * rows - (5 * rows + 5)) / rows;
    // Checked before any entry is written, so a failed layout leaves the entries as they were.
    if (cellWidth < 1 || cellHeight < 1)
        return false;
    for (int i = 0; i < n; ++i) {
        ContactEntry& e = entries[std::size_t(i)];
        const int row = i / columns, column = i % columns;
        int tw = 0, th = 0;
        measure(captions[std::size_t(i)], tw, th);
        e.captionWidth = tw;
        e.captionHeight = th;
        const int x0 = 5 + column * (cellWidth + 5);
        // Each row step includes the caption band, which lies directly below the cell's picture
        // area.
        const int y0 = 5 + row * (cellHeight + captionHeight + 5);
        std::int32_t w = e.sourceWidth, h = e.sourceHeight;
        if (w > 0 && h > 0)
            FitInto(w, h, cellWidth, cellHeight);
        else
            w = cellWidth, h = cellHeight; // size unknown: the whole cell
        // Centred with integer halving, so an odd leftover pixel falls to the right or bottom;
        // right and bottom are inclusive, hence the - 1.
        e.left = x0 + (cellWidth - w) / 2;
        e.top = y0 + (cellHeight - h) / 2;
        e.right = e.left + w - 1;
        e.bottom = e.top + h - 1;
    }
    return true;
}

void ApplyMinimumThumbnailSize(ContactEntry& e) {
    constexpr int kMin = 10;
    const int w = e.Width(), h = e.Height();
    // Thumbnails already at least 10 on both sides are left alone, and so are entries with an
    // unknown source size, whose shape cannot be computed.
    if (std::min(w, h) >= kMin || e.sourceWidth <= 0 || e.sourceHeight <= 0)
        return;
    int nw = kMin, nh = kMin;
    // The smaller side becomes 10 and the other follows the source shape: a 400 x 100 picture
    // shown at 8 x 2 becomes 40 x 10.
    if (w <= h)
        nh = std::max(1, int(double(e.sourceHeight) * kMin / e.sourceWidth));
    else
        nw = std::max(1, int(double(e.sourceWidth) * kMin / e.sourceHeight));
    e.right = e.left + nw - 1;
    e.bottom = e.top + nh - 1;
}

int ThumbnailDenominator(double ratio) {
    // Thresholds are tested from the largest down: a ratio of 5.0 gives 4, and 1.49 gives 1.
    return ratio >= 6.0 ? 8 : ratio >= 3.0 ? 4 : ratio >= 1.5 ? 2 : 1;
}

int ProbeContactFiles(const std::vector<std::string>& files, std::vector<ContactEntry>& entries) {
    entries.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        DIBImage probe;
        int w = 0, h = 0;
        ContactEntry& e = entries[i];
        e.type = ProbeImageFile(probe, files[i].c_str(), w, h);
        e.sourceWidth = w;
        e.sourceHeight = h;
        // Stops at the first file that is not a picture or cannot be opened; later entries are not
        // probed, and the returned index and the entry's type tell the caller which file and which
        // case.
        if (e.type == FT_NONE || e.type == FT_CANNOT_OPEN)
            return int(i);
    }
    return -1;
}

bool CreateContactSheet(DIBImage& sheet, SheetSize size, ColorRef background) {
    if (!sheet.Create(size.width, size.height, true, nullptr, 0, 0))
        return false;
    Rect all;
    sheet.GetBounds(all);
    // The packed background reference is split into red, green and blue and rebuilt with MakeColor
    // for the fill.
    sheet.FillRectColor(all, MakeColor(RefRed(background), RefGreen(background), RefBlue(background)));
    return true;
}

bool PlaceThumbnail(DIBImage& sheet, const ContactEntry& entry, DIBImage& thumbnail,
                    const std::string& caption, TextSettings text) {
    const int w = entry.Width(), h = entry.Height();
    // An entry without an area (for example right still -1) places nothing and still counts as
    // success.
    if (w <= 0 || h <= 0)
        return true;
    // Resized only when its size differs from the entry's; worker-read thumbnails already arrive
    // at the entry's size.
    if (thumbnail.Width() != w || thumbnail.Height() != h) {
        thumbnail.undoEnabled = false;
        if (!thumbnail.ResizeTo(w, h, false)) {
            ReportNoMemory();
            return false;
        }
    }
    CombineRectFrom(sheet, thumbnail, entry.left, entry.top, 0, 0, w - 1, h - 1);

    const int t = entry.captionWidth;
    Rect r;
    // A caption wider than the thumbnail keeps its full width and is placed by the alignment (1
    // from the thumbnail's left, 2 ending at its right, otherwise centred), so it can overhang: w
    // = 100 and t = 140 centred start 20 pixels left of the thumbnail. A narrower caption gets the
    // thumbnail's span.
    if (t > w) {
        r.left = text.alignment == 1 ? entry.left
                 : text.alignment == 2 ? entry.right - t + 1
                                       : entry.left + (w - t) / 2;
        r.right = r.left + t;
    } else {
        r.left = entry.left;
        r.right = entry.right - 1;
    }
    r.top = entry.bottom;
    r.bottom = entry.bottom + entry.captionHeight;
    // Clipping keeps an overhanging caption on the sheet; the caption is drawn only when the clip
    // succeeds and a non-empty rectangle remains.
    if (sheet.ClipToBounds(r) && r.right >= r.left && r.bottom >= r.top) {
        // `text` is a copy, so setting its direction and text leaves the caller's settings
        // unchanged for the next file.
        text.direction = 0;
        text.text = caption;
        DrawTextIntoImage(sheet, text, &r);
    }
    return true;
}

namespace {

// The JPEG decompression set the readers use now, and its denominator.
Opt DenominatorOption() {
    return GetOption(Opt::JpegDecompressionSetup) == 1 ? Opt::JpegDenomPreview
                                                      : Opt::JpegDenomNormal;
}

int DenominatorFor(const ContactEntry& e) {
    const int w = e.Width();
    // The ratio of source width to thumbnail width picks the scale: a 3000-wide picture in a
    // 250-wide thumbnail (ratio 12) gets denominator 8; an entry without a width gets 1.
    return w > 0 ? ThumbnailDenominator(double(e.sourceWidth) / w) : 1;
}

// Thumbnails of JPEG files read ahead on worker threads, each with a
// private copy of the options (its own scale) and without any window:
// a read that would have shown a message, or failed, is left to the
// program's thread, which reads the file again with its messages.
class ThumbnailReaders {
public:
    // Pending until a worker finishes the slot; Ready means the slot's image holds the finished
    // thumbnail; Main means the calling thread must read the file itself.
    enum class State { Pending, Ready, Main };

    ThumbnailReaders(const std::vector<std::string>& files,
                     const std::vector<ContactEntry>& entries, bool smooth, int threads)
        : files_(files), entries_(entries), smooth_(smooth), slots_(files.size()) {
        // Snapshots every option on the constructing thread, so workers read with the settings of
        // the run's start; each read copies this base into its own overlay.
        for (int i = 0; i < int(Opt::Count); ++i)
            base_.values[i] = GetOption(Opt(i));
        denomOption_ = DenominatorOption();
        // Workers may run at most this many slots past the last consumed one (10 with 4 threads),
        // which bounds how many decoded thumbnails are held at once.
        ahead_ = 2 * threads + 2;
        for (int i = 0; i < threads; ++i) {
            // A thread that cannot be started ends the spawning; the threads already running carry
            // the work.
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        // With no worker at all, every slot is marked Main up front so Wait returns at once and
        // the caller reads everything itself.
        if (workers_.empty())
            for (Slot& s : slots_)
                s.state = State::Main;
    }

    // Sets stop and cancels in-flight reads under the lock, wakes every waiter, then joins; it
    // must run before the file and entry vectors, held by reference, go away.
    ~ThumbnailReaders() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            for (Slot& s : slots_)
                if (s.read)
                    s.read->cancel = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // Waits up to `ms` for slot `index`; returns its state.
    State Wait(int index, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The timed wait lets the caller ask its cancel check between waits; a slot already
        // decided returns at once.
        changed_.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return slots_[std::size_t(index)].state != State::Pending; });
        return slots_[std::size_t(index)].state;
    }

    // The picture of a ready slot; the slot is done with afterwards.
    DIBImage& Image(int index) { return slots_[std::size_t(index)].image; }

    // Frees the slot's image and sets consumed to index + 1, which slides the read-ahead window
    // forward and can wake a waiting worker.
    void Consumed(int index) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[std::size_t(index)].image.Clear();
            consumed_ = index + 1;
        }
        changed_.notify_all();
    }

private:
    // `read` points at the BackgroundRead on a worker's stack only while that read runs, so the
    // destructor can cancel it.
    struct Slot {
        State state = State::Pending;
        DIBImage image;
        BackgroundRead* read = nullptr;
    };

    void Work() {
        for (;;) {
            int index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Sleeps until stopped or until the next unclaimed slot lies within the read-ahead
                // window; slots are claimed in increasing order.
                changed_.wait(lock, [&] { return stop_ || next_ < consumed_ + ahead_; });
                if (stop_ || next_ >= int(slots_.size()))
                    return;
                index = next_++;
            }
            State state = Read(index);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[std::size_t(index)].state = state;
            }
            changed_.notify_all();
        }
    }

    State Read(int index) {
        const ContactEntry& e = entries_[std::size_t(index)];
        // Only JPEG files with a laid-out size are read here; every other slot goes to the calling
        // thread.
        if (e.type != FT_JPEG || e.Width() <= 0 || e.Height() <= 0)
            return State::Main;
        Slot& slot = slots_[std::size_t(index)];
        OptionOverlay options = base_;
        BackgroundRead read;
        read.image = &slot.image;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return State::Main;
            // Published under the lock and only when not stopping, so either the destructor sees
            // this read and cancels it or the worker sees stop and returns.
            slot.read = &read;
        }
        slot.image.undoEnabled = false;
        slot.image.reportsPaletteChanges = false;
        // The overlay is installed before SetOption, so the denominator set next lands in this
        // worker's copy of the options rather than the program's.
        UseOptionOverlay(&options);
        SetOption(denomOption_, DenominatorFor(e));
        SetBackgroundRead(&read);
        int ok = 0;
        // Any exception from the read or the resize counts as a failure, so the file falls back to
        // the calling thread instead of ending the worker.
        try {
            ok = ReadImageFile(slot.image, files_[std::size_t(index)].c_str());
            if (ok && !read.asked && !read.cancel)
                ok = slot.image.ResizeTo(e.Width(), e.Height(), smooth_);
        } catch (...) {
            ok = 0;
        }
        // Both are removed again, in reverse order, before the lock is taken.
        SetBackgroundRead(nullptr);
        UseOptionOverlay(nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        slot.read = nullptr;
        // A failed read, one that needed to ask the user, or a cancelled one discards any partial
        // picture and hands the file to the calling thread, which reads it again with its
        // messages.
        if (!ok || read.asked || read.cancel) {
            slot.image.Clear();
            return State::Main;
        }
        return State::Ready;
    }

    const std::vector<std::string>& files_;
    const std::vector<ContactEntry>& entries_;
    const bool smooth_;
    OptionOverlay base_;
    Opt denomOption_ = Opt::JpegDenomNormal;
    std::deque<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Next slot a worker will claim.
    int next_ = 0;
    // One past the last slot the caller has finished with; together with ahead_ it bounds how far
    // workers may run.
    int consumed_ = 0;
    int ahead_ = 4;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

int WorkerCount(bool wanted) {
    // Reads that quantize use the program-wide quantizer: those stay on
    // the program's thread.
    if (!wanted || GetOption(Opt::NeedQuantizeRead) || GetOption(Opt::UseSysPalette))
        return 0;
    // hardware_concurrency may report 0 when the count is unknown; the clamp turns that into 1 and
    // caps the pool at 4.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 4u));
}

} // namespace

ThumbnailResult FillContactSheet(DIBImage& sheet, const std::vector<std::string>& files,
                                 const std::vector<ContactEntry>& entries,
                                 const TextSettings& text, const ThumbnailRun& run) {
    ThumbnailResult result;
    // Only pairs that have both a file and an entry are processed.
    const int n = int(std::min(files.size(), entries.size()));
    const Opt denomOption = DenominatorOption();
    // The program's own denominator is saved so that the per-file changes on this thread can be
    // undone at the end.
    const int savedDenominator = GetOption(denomOption);
    // A single file gets no workers. The readers' destructor runs on every exit, the breaks below
    // included, stopping and joining any workers.
    ThumbnailReaders readers(files, entries, run.smooth, n > 1 ? WorkerCount(run.threads) : 0);
    for (int j = 0; j < n; ++j) {
        const std::string& path = files[std::size_t(j)];
        const ContactEntry& e = entries[std::size_t(j)];
        if (run.keepGoing && !run.keepGoing(j, path)) {
            result.cancelled = true;
            break;
        }
        ThumbnailReaders::State state;
        // Waits in 20 ms steps so keepGoing is asked while a worker is still busy; the inner break
        // leaves only the wait, hence the check that follows.
        while ((state = readers.Wait(j, 20)) == ThumbnailReaders::State::Pending)
            if (run.keepGoing && !run.keepGoing(j, path)) {
                result.cancelled = true;
                break;
            }
        if (result.cancelled)
            break;
        // Entries without an area count as neither placed nor failed.
        if (e.Width() <= 0 || e.Height() <= 0) {
            readers.Consumed(j);
            continue;
        }
        DIBImage local;
        // A Ready slot's image is used directly; for a Main slot this pointer is replaced by the
        // local read below.
        DIBImage* thumbnail = &readers.Image(j);
        if (state == ThumbnailReaders::State::Main) {
            local.undoEnabled = false;
            // The denominator is set for this one load and restored straight after, so the
            // program's option is changed only around it.
            SetOption(denomOption, DenominatorFor(e));
            const int ok = LoadImageFile(local, path.c_str());
            SetOption(denomOption, savedDenominator);
            // Cancel is asked again after the possibly slow load, before anything is placed.
            if (run.keepGoing && !run.keepGoing(j, path)) {
                result.cancelled = true;
                break;
            }
            // A load that succeeds but yields no pixel block also counts as failed; the sheet
            // keeps its background there.
            if (!ok || !local.Block()) {
                ++result.failed;
                readers.Consumed(j);
                continue;
            }
            thumbnail = &local;
        }
        // Lack of memory ends the run; the thumbnails already placed stay on the sheet.
        if (!PlaceThumbnail(sheet, e, *thumbnail, ContactCaption(path), text)) {
            result.noMemory = true;
            break;
        }
        ++result.placed;
        // Consumed is called even when the local read was used, so the slot's image is freed and
        // workers can move on.
        readers.Consumed(j);
    }
    // Covers every exit from the loop, so the option ends the run as it began.
    SetOption(denomOption, savedDenominator);
    return result;
}

bool QuantizeContactSheet(DIBImage& sheet) {
    if (!GetOption(Opt::NeedQuantizeRead))
        return true;
    const int colors = GetOption(Opt::NColorsCreatePal);
    if (ConvertColorDepth(sheet, colors, GetOption(Opt::UseDithering) != 0,
                          GetOption(Opt::UseSysPalette) != 0))
        return true;
    WarnBox("Not enough memory to quantize contact sheet to %d colors", colors);
    return false;
}

void ResizeThumbnailEdge(ContactEntry& e, int edge, int position) {
    // An unknown source size leaves the entry unchanged, since the opposite side cannot be
    // derived.
    if (e.sourceWidth <= 0 || e.sourceHeight <= 0)
        return;
    const double sw = e.sourceWidth, sh = e.sourceHeight;
    switch (edge) {
    // Dragging the bottom or top sets the height and derives the width from the shape, anchored on
    // the opposite side: a 400 x 300 source dragged to a height of 150 becomes 200 wide.
    case kEdgeBottom: {
        e.bottom = position;
        const int height = e.bottom - e.top + 1;
        e.right = e.left + int(sw * height / sh) - 1;
        break;
    }
    case kEdgeTop: {
        e.top = position;
        const int height = e.bottom - e.top + 1;
        e.left = e.right - int(sw * height / sh) + 1;
        break;
    }
    // Dragging left or right sets the width and derives the height, keeping the bottom fixed for
    // the left edge and the top fixed for the right.
    case kEdgeLeft: {
        e.left = position;
        const int width = e.right - e.left + 1;
        e.top = e.bottom - int(sh * width / sw) + 1;
        break;
    }
    case kEdgeRight: {
        e.right = position;
        const int width = e.right - e.left + 1;
        e.bottom = e.top + int(sh * width / sw) - 1;
        break;
    }
    default:
        // Any other edge code is ignored, the minimum size rule included.
        return;
    }
    ApplyMinimumThumbnailSize(e);
}

void GlobalResizeThumbnails(std::vector<ContactEntry>& entries, int percent) {
    for (ContactEntry& e : entries) {
        if (e.sourceWidth <= 0 || e.sourceHeight <= 0)
            continue;
        // Scales the span right - left and rounds to nearest: a span of 199 at 50 percent gives
        // 100, so a 200-wide thumbnail becomes 101 wide.
        e.right = e.left + int(double(e.right - e.left) * percent / 100 + 0.5);
        // The height comes from the source shape rather than being scaled on its own: a span of
        // 100 for a 400 x 300 source gives a bottom span of 75.
        e.bottom = e.top + int(double(e.sourceHeight) * (e.right - e.left) / e.sourceWidth);
        ApplyMinimumThumbnailSize(e);
    }
}
