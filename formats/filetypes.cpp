/*
 * Dispatches loading, saving, probing and previewing of pictures through the format table: table
 * order for recognition, preview rank for previews. Each entry point first passes the I/O gate.
 * Reads and writes set the image's I/O state (1 reading, 2 writing) around the format's function,
 * so AbortImageIo can call the matching abort. A save goes to a separate file that replaces the
 * target, or the file a symbolic link points to, only when the writer succeeds.
 */
#include "formats/filetypes.h"

#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/format_table.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

// Table order decides: the first probe returning a nonzero code wins, and 0 means no format
// claimed the file. probedWidth and probedHeight are cleared first, so a probe that sets no size
// leaves 0.
int RunProbes(DIBImage& image, bool sizeProbe) {
    image.probedWidth = image.probedHeight = 0;
    for (const FormatRow& row : Formats()) {
        int code = (sizeProbe && row.sizeProbe ? row.sizeProbe : row.probe)(image);
        if (code != 0)
            return code;
    }
    return 0;
}

int Round(double v) { return int(v + 0.5); }

// Where a save really lands: the file a symbolic link points to, so that
// replacing it keeps the link.
std::filesystem::path SaveTarget(const char* path) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (std::filesystem::is_symlink(p, ec)) {
        auto real = std::filesystem::canonical(p, ec);
        if (!ec)
            return real;
    }
    return p;
}

} // namespace

const char* FileTypeLabel(int code) {
    const FormatType* t = FormatTypeForCode(code);
    if (!t)
        return "Unknown";
    return t->grayLabel && GetOption(Opt::SaveJpegGS) ? t->grayLabel : t->label;
}

namespace {
// Null until SetImageIoGate installs a wait; PassGate calls it when set.
void (*ioGate)() = nullptr;
void PassGate() {
    if (ioGate)
        ioGate();
}
} // namespace

void SetImageIoGate(void (*gate)()) { ioGate = gate; }

int DetectFileType(DIBImage& image) { return RunProbes(image, false); }

int ProbeImageFile(DIBImage& image, const char* path, int& width, int& height) {
    PassGate();
    image.fileName = path;
    int code = RunProbes(image, true);
    width = image.probedWidth;
    height = image.probedHeight;
    return code;
}

bool ResizeOnLoadSize(int mode, int w, int h, int W, int H, int& newW, int& newH) {
    newW = w;
    newH = h;
    // Mode 102 shrinks pictures larger than the screen in either direction, 103 enlarges ones
    // smaller in either, and 104 always resizes; other modes keep the size.
    bool resize = (mode == 102 && (w > W || h > H)) || (mode == 103 && (w < W || h < H)) ||
                  mode == 104;
    if (!resize || w <= 0 || h <= 0)
        return false;
    // f is the width at height H and g the height at width W; whichever overshoots its bound
    // decides. With 4000x3000 on 1920x1000: f is 1333 and g is 1440 > 1000, so the size is 1333 x
    // round(3000*1333/4000) = 1333 x 1000.
    int f = Round(double(w) * H / h);
    int g = Round(double(h) * W / w);
    if (f > W) {
        newW = Round(double(w) * g / h);
        newH = g;
    } else if (g > H) {
        newW = f;
        newH = Round(double(h) * f / w);
    } else {
        newW = f;
        newH = g;
    }
    return true;
}

int LoadImageFile(DIBImage& image, const char* path) {
    PassGate();
    return FinishImageLoad(image, ReadImageFile(image, path));
}

int ReadImageFile(DIBImage& image, const char* path) {
    image.fileName = path;
    int code = DetectFileType(image);
    image.SetFileType(code);
    if (code == FT_NONE) {
        WarnBox("File type is not supported:\n\n%s", path);
        return 0;
    }
    if (code == FT_CANNOT_OPEN) {
        WarnBox("Cannot open:\n\n%s", path);
        return 0;
    }
    image.Clear();
    image.metadata.Clear(); // the reader keeps the file's own blocks
    // State 1 lets AbortImageIo run the format's read abort if a progress step sees a cancel.
    image.SetIoState(1);
    BeginBusy();
    const FormatRow* format = FormatForCode(code);
    // A negative result, or no row for the code, is reported as unsupported below.
    int ok = format ? format->read(image) : -1;
    EndBusy();
    image.SetIoState(0);
    image.CloseFile();
    image.FreeRowBuffer();
    if (ok < 0) {
        WarnBox("File type is not supported:\n\n%s", path);
        ok = 0;
    }
    return ok > 0 ? 1 : 0;
}

int FinishImageLoad(DIBImage& image, int ok) {
    if (ok) {
        platform::ScreenMetrics s = platform::Current().GetScreenMetrics();
        int W = s.fullScreenClientWidth, H = s.fullScreenClientHeight - s.menuHeight;
        int newW, newH;
        if (ResizeOnLoadSize(GetOption(Opt::ResizeOnLoad), image.Width(), image.Height(), W, H,
                             newW, newH)) {
            bool undo = image.undoEnabled;
            image.undoEnabled = false; // a fresh load has nothing to undo
            int resized = image.ResizeTo(newW, newH);
            image.undoEnabled = undo;
            if (!resized) {
                ReportNoMemory();
                ok = 0;
            }
        }
    }
    image.PaletteChanged();
    return ok;
}

int SaveImageFile(DIBImage& image, const char* path) {
    PassGate();
    std::filesystem::path target = SaveTarget(path);
    std::string targetText = target.string();
    // fileName points into targetText only while CreateForWrite runs. writePath, read next, names
    // the file the writer fills.
    image.fileName = targetText.c_str();
    if (!image.CreateForWrite(false)) {
        image.fileName = path;
        WarnBox("Cannot create:\n\n%s", path);
        return 0;
    }
    std::string temp = image.writePath;
    image.fileName = path; // messages name the file the user chose
    image.SetIoState(2);
    const FormatRow* format = FormatForCode(image.GetFileType());
    int ok = 0;
    if (!format || !format->write) { // unknown, or a format that is only read
        image.CloseFile();
        WarnBox("File type is not supported:\n\n%s", path);
    } else {
        BeginBusy();
        ok = format->write(image);
        EndBusy();
    }
    image.SetIoState(0);
    image.CloseFile();
    image.FreeRowBuffer();

    // The old file is replaced only by a complete new one.
    if (ok) {
        struct stat st;
        // The new file takes the old one's permission bits, then rename replaces the target in one
        // step, so a failed or partial write never reaches it.
        if (::stat(targetText.c_str(), &st) == 0)
            ::chmod(temp.c_str(), st.st_mode & 07777);
        if (std::rename(temp.c_str(), targetText.c_str()) != 0) {
            std::remove(temp.c_str());
            WarnBox("Error writing:\n\n%s", path);
            ok = 0;
        }
    } else {
        std::remove(temp.c_str());
    }
    image.writePath.clear();
    return ok;
}

int LoadPreviewImage(DIBImage& image, const char* path, int maxWidth, int maxHeight) {
    PassGate();
    BeginWait();
    image.Clear();
    image.fileName = path;
    std::FILE* shared = std::fopen(path, "rb");
    if (!shared) {
        EndWait();
        return 2;
    }
    std::vector<const FormatRow*> chain;
    for (const FormatRow& row : Formats())
        chain.push_back(&row);
    std::stable_sort(chain.begin(), chain.end(), [](const FormatRow* a, const FormatRow* b) {
        return a->previewRank < b->previewRank;
    });
    int result = 2;
    for (const FormatRow* row : chain) {
        // Formats that read from the shared stream get it from its start; formats that open the
        // file themselves get nullptr.
        if (!row->previewOpensFile)
            std::rewind(shared);
        result = row->preview(image, row->previewOpensFile ? nullptr : shared, maxWidth,
                              maxHeight);
        // A result of 2 means this format gave no preview and the next one is tried. Any other
        // result ends the search, and 2 after the last format means none did.
        if (result != 2)
            break;
    }
    std::fclose(shared);
    if (image.Block())
        image.PaletteChanged();
    image.CloseFile();
    EndWait();
    return result;
}

namespace {
// Progress steps that see a cancel abort the running read or write.
[[maybe_unused]] const bool abortInstalled = (SetImageIoAbort(AbortImageIo), true);
} // namespace

// State 1 picks the read abort and any other nonzero state the write abort; read-only formats have
// no write abort. The state returns to 0, so a second call does nothing.
void AbortImageIo(DIBImage& image) {
    int state = image.GetIoState();
    if (state == 0)
        return;
    if (const FormatRow* format = FormatForCode(image.GetFileType()))
        if (auto abort = state == 1 ? format->abortRead : format->abortWrite)
            abort(image);
    image.SetIoState(0);
}
