/*
 * Converts image files to JPEG files beside their sources, either one at a time or as a batch
 * shared between worker threads and the calling thread. Workers take indices from an atomic
 * counter and handle only files that open with the JPEG start marker. Each worker publishes a
 * slot's result and state under the pool mutex and wakes the caller. The caller walks the list in
 * order, waits for each slot to leave Pending, and converts any slot marked CallerDoes itself.
 * Stopping sets the stop flag and cancels every read in progress, and all workers are joined
 * before the pool goes out of scope.
 */
#include "batch/batch_compress.h"

#include "formats/filetypes.h"
#include "services/longop.h"
#include "settings/settings.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

std::string BatchJpegName(const std::string& source) {
    // Only the part after the last '/' is searched for an extension. For "dir.v1/photo" the dot at
    // 3 lies before nameStart 7, so the result is "dir.v1/photo.jpg", and "a/b.tar.gz" becomes
    // "a/b.tar.jpg".
    std::string::size_type slash = source.find_last_of('/');
    std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string::size_type dot = source.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return source + ".jpg";
    return source.substr(0, dot) + ".jpg";
}

BatchJpegResult CompressToJpeg(DIBImage& image, const std::string& source) {
    if (!LoadImageFile(image, source.c_str()))
        return BatchJpegResult::LoadFailed;
    // Setting the file type before saving makes the save write JPEG whatever format was read.
    image.SetFileType(FT_JPEG);
    std::string out = BatchJpegName(source);
    if (!SaveImageFile(image, out.c_str()))
        return BatchJpegResult::WriteFailed;
    return BatchJpegResult::Written;
}

namespace {

// A slot is Pending until a worker has looked at it. Done carries the worker's result, and
// CallerDoes tells the calling thread to convert the file itself.
enum class SlotState { Pending, Done, CallerDoes };

// Only the two bytes 0xFF 0xD8 that open a JPEG stream are checked; a file that cannot be opened
// or is shorter counts as not JPEG.
bool StartsLikeJpeg(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char magic[2] = {};
    bool jpeg = std::fread(magic, 1, 2, f) == 2 && magic[0] == 0xFF && magic[1] == 0xD8;
    std::fclose(f);
    return jpeg;
}

struct Pool {
    // This points at the caller's list, which stays valid because the caller joins every worker
    // before returning.
    const std::vector<std::string>* sources = nullptr;
    OptionOverlay options; // what every worker reads the options from
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SlotState> state;
    std::vector<BatchJpegResult> results;
    // There is one entry per worker, holding its read in progress or null, so the caller can set
    // that read's cancel flag under the mutex.
    std::vector<BackgroundRead*> running;
    // Each index goes to exactly one worker; the counter may run past the list's size, and that
    // ends the worker which drew it.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
};

void Work(Pool& pool, std::size_t worker) {
    DIBImage image;
    image.undoEnabled = false;
    // Each worker installs its own copy of the options snapshot taken on the calling thread, and
    // it stays in use for this thread until the loop ends.
    OptionOverlay options = pool.options;
    UseOptionOverlay(&options);
    for (;;) {
        if (pool.stop)
            break;
        std::size_t i = pool.next++;
        if (i >= pool.sources->size())
            break;
        const std::string& source = (*pool.sources)[i];
        // Non-JPEG files keep these defaults, so the caller converts them and the placeholder
        // result is overwritten.
        SlotState state = SlotState::CallerDoes;
        BatchJpegResult result = BatchJpegResult::Cancelled;
        if (StartsLikeJpeg(source)) {
            BackgroundRead record;
            record.image = &image;
            {
                std::lock_guard<std::mutex> lock(pool.mutex);
                // The caller holds this mutex while it cancels, so reading stop here means a
                // record registered after the stop still starts cancelled.
                record.cancel = pool.stop.load();
                pool.running[worker] = &record;
            }
            SetBackgroundRead(&record);
            result = CompressToJpeg(image, source);
            SetBackgroundRead(nullptr);
            // Clearing the image frees the picture, so each worker holds one at a time.
            image.Clear();
            std::lock_guard<std::mutex> lock(pool.mutex);
            pool.running[worker] = nullptr;
            // A message was called for: the caller does the file again,
            // where the message can be shown.
            state = record.asked ? SlotState::CallerDoes : SlotState::Done;
        }
        // Publishing under the mutex and notifying all waiters lets the caller, waiting on slot i,
        // wake even when other slots finish first.
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.results[i] = result;
        pool.state[i] = state;
        pool.changed.notify_all();
    }
    UseOptionOverlay(nullptr);
}

} // namespace

void CompressFilesToJpeg(const std::vector<std::string>& sources, const BatchJpegRun& run) {
    const std::size_t n = sources.size();
    if (n == 0)
        return;
    Pool pool;
    pool.sources = &sources;
    // Every option is copied once on the calling thread, so workers read this snapshot instead of
    // the live settings.
    for (int o = 0; o < int(Opt::Count); ++o)
        pool.options.values[o] = GetOption(Opt(o));
    pool.state.assign(n, SlotState::Pending);
    pool.results.assign(n, BatchJpegResult::Cancelled);
    std::size_t threads = run.threads > 0 ? std::size_t(run.threads)
                                          : std::max(1u, std::thread::hardware_concurrency());
    // The quantizer's tables are shared: reading with quantizing stays on
    // one thread.
    if (GetOption(Opt::NeedQuantizeRead))
        threads = 0;
    // There are never more workers than files. With no workers every slot is marked CallerDoes up
    // front, so the caller's wait returns at once.
    threads = std::min(threads, n);
    pool.running.assign(threads, nullptr);
    if (threads == 0)
        pool.state.assign(n, SlotState::CallerDoes);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < threads; ++w)
        workers.emplace_back(Work, std::ref(pool), w);

    DIBImage image;
    image.undoEnabled = false;
    // Slots are taken strictly in list order, so done sees indices 0, 1, 2 and so on even when
    // workers finish out of order.
    for (std::size_t i = 0; i < n; ++i) {
        SlotState state;
        BatchJpegResult result;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            pool.changed.wait(lock, [&] { return pool.state[i] != SlotState::Pending; });
            state = pool.state[i];
            result = pool.results[i];
        }
        if (state == SlotState::CallerDoes) {
            result = CompressToJpeg(image, sources[i]);
            image.Clear();
        }
        // Without a done callback the batch runs to the end unless a write fails.
        bool go = run.done ? run.done(int(i), result) : true;
        // Stopping keeps workers from claiming more indices and cancels reads under way. Later
        // slots are not waited for because the loop breaks.
        if (!go || result == BatchJpegResult::WriteFailed) {
            std::lock_guard<std::mutex> lock(pool.mutex);
            pool.stop = true;
            for (BackgroundRead* record : pool.running)
                if (record)
                    record->cancel = true;
            break;
        }
    }
    // Joining before returning keeps the pool, the sources and every registered record valid while
    // workers still use them.
    for (std::thread& t : workers)
        t.join();
}
