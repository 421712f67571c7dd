// Batch compression: every file of a list read and written again as a
// JPEG file beside it, with the JPEG writer's present settings. The
// viewer's destination and ornim-convert --batch-jpeg share the naming and
// the one-file step; the converter runs the list on worker threads.
#pragma once

#include "image/dib_image.h"

#include <functional>
#include <string>
#include <vector>

// The output name: the file-name part's extension (from its last ".")
// replaced by ".jpg", or ".jpg" appended when it has none. The path keeps
// its case: on a case-sensitive file system another case names another
// file.
std::string BatchJpegName(const std::string& source);

enum class BatchJpegResult { Written, LoadFailed, WriteFailed, Cancelled };

// Loads `source` into `image` as an open does and writes it as JPEG to
// BatchJpegName(source), without questions; an existing file of that name
// is replaced only by a complete new one. Messages go through the message
// boxes.
BatchJpegResult CompressToJpeg(DIBImage& image, const std::string& source);

struct BatchJpegRun {
    // Called on the calling thread for every file in list order, once its
    // result is known; returning false stops the batch (files not yet
    // started are left alone, those being worked on are cancelled).
    std::function<bool(int index, BatchJpegResult result)> done;
    int threads = 0; // workers; 0: one for each processor core
};

// CompressToJpeg over `sources`. JPEG sources are read and written on
// worker threads (each holding one picture at a time); the other formats,
// and any file whose work called for a message, are done on the calling
// thread in their turn, so every message appears there and in list order.
// A write failure stops the batch after that file.
void CompressFilesToJpeg(const std::vector<std::string>& sources, const BatchJpegRun& run);
