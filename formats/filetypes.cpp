#include "formats/filetypes.h"

#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/formats.h"
#include "settings/settings.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace {

using Probe = int (*)(DIBImage&);

// The recognition order: JPEG, GIF, BMP, PCX, PNM, TIFF, Targa.
constexpr Probe kProbes[] = {ProbeJpeg, ProbeGif, ProbeBmp, ProbePcx,
                             ProbePnm,  ProbeTiff, ProbeTarga};

int RunProbes(DIBImage& image, bool jpegHeader) {
    image.probedWidth = image.probedHeight = 0;
    for (Probe probe : kProbes) {
        if (jpegHeader && probe == ProbeJpeg)
            probe = ProbeJpegHeader;
        int code = probe(image);
        if (code != 0)
            return code;
    }
    return 0;
}

int CallReader(DIBImage& image, int code) {
    switch (code) {
    case FT_WINDOWS_BMP:
    case FT_OS2_BMP:
        return ReadBmp(image);
    case FT_GIF87A:
    case FT_GIF89A:
        return ReadGif(image);
    case FT_JPEG:
        return ReadJpeg(image);
    case FT_TARGA:
        return ReadTarga(image);
    case FT_PCX:
        return ReadPcx(image);
    case FT_PNM:
        return ReadPnm(image);
    case FT_TIFF:
    case FT_TIFF_COMPRESSED:
        return ReadTiff(image);
    default:
        return -1;
    }
}

int CallWriter(DIBImage& image, int code) {
    switch (code) {
    case FT_WINDOWS_BMP:
    case FT_OS2_BMP:
        return WriteBmp(image);
    case FT_GIF87A:
    case FT_GIF89A:
        return WriteGif(image);
    case FT_JPEG:
        return WriteJpeg(image);
    case FT_TARGA:
        return WriteTarga(image);
    case FT_PCX:
        return WritePcx(image);
    case FT_PNM:
        return WritePnm(image);
    case FT_TIFF:
    case FT_TIFF_COMPRESSED:
        return WriteTiff(image);
    default:
        return 0;
    }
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
    switch (code) {
    case FT_WINDOWS_BMP:
        return "Windows BMP";
    case FT_OS2_BMP:
        return "OS/2 BMP";
    case FT_GIF87A:
        return "GIF87a";
    case FT_GIF89A:
        return "GIF89a";
    case FT_JPEG:
        return GetOption(Opt::SaveJpegGS) ? "GRAYSCALE JPEG" : "JPEG";
    case FT_TARGA:
        return "TGA";
    case FT_PCX:
        return "PCX";
    case FT_PNM:
        return "PBM";
    case FT_TIFF:
        return "TIFF";
    case FT_TIFF_COMPRESSED:
        return "TIFF compressed";
    default:
        return "Unknown";
    }
}

namespace {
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
    bool resize = (mode == 102 && (w > W || h > H)) || (mode == 103 && (w < W || h < H)) ||
                  mode == 104;
    if (!resize || w <= 0 || h <= 0)
        return false;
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
    image.SetIoState(1);
    BeginBusy();
    int ok = CallReader(image, code);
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
    image.fileName = targetText.c_str();
    if (!image.CreateForWrite(false)) {
        image.fileName = path;
        WarnBox("Cannot create:\n\n%s", path);
        return 0;
    }
    std::string temp = image.writePath;
    image.fileName = path; // messages name the file the user chose
    image.SetIoState(2);
    int code = image.GetFileType();
    int ok = 0;
    if (code < 1 || code > 10) {
        image.CloseFile();
        WarnBox("File type is not supported:\n\n%s", path);
    } else {
        BeginBusy();
        ok = CallWriter(image, code);
        EndBusy();
    }
    image.SetIoState(0);
    image.CloseFile();
    image.FreeRowBuffer();

    // The old file is replaced only by a complete new one.
    if (ok) {
        struct stat st;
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
    using SharedPreview = int (*)(DIBImage&, std::FILE*, int, int);
    int result = 2;
    for (SharedPreview reader : {ReadJpegPreview, ReadGifPreview, ReadPcxPreview, ReadPnmPreview}) {
        std::rewind(shared);
        result = reader(image, shared, maxWidth, maxHeight);
        if (result != 2)
            break;
    }
    std::fclose(shared);
    if (result == 2)
        result = ReadTiffPreview(image, maxWidth, maxHeight);
    if (result == 2) {
        shared = std::fopen(path, "rb");
        if (shared) {
            result = ReadTargaPreview(image, shared, maxWidth, maxHeight);
            std::fclose(shared);
        }
    }
    if (result == 2)
        result = ReadBmpPreview(image, maxWidth, maxHeight);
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

void AbortImageIo(DIBImage& image) {
    int state = image.GetIoState();
    if (state == 0)
        return;
    bool load = state == 1;
    switch (image.GetFileType()) {
    case FT_WINDOWS_BMP:
    case FT_OS2_BMP:
        load ? AbortBmpRead(image) : AbortBmpWrite(image);
        break;
    case FT_GIF87A:
    case FT_GIF89A:
        load ? AbortGifRead(image) : AbortGifWrite(image);
        break;
    case FT_JPEG:
        load ? AbortJpegRead(image) : AbortJpegWrite(image);
        break;
    case FT_TARGA:
        load ? AbortTargaRead(image) : AbortTargaWrite(image);
        break;
    case FT_PCX:
        load ? AbortPcxRead(image) : AbortPcxWrite(image);
        break;
    case FT_PNM:
        load ? AbortPnmRead(image) : AbortPnmWrite(image);
        break;
    case FT_TIFF:
    case FT_TIFF_COMPRESSED:
        load ? AbortTiffRead(image) : AbortTiffWrite(image);
        break;
    default:
        break;
    }
    image.SetIoState(0);
}
