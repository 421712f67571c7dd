// The table of file formats: one row per format, with its file type codes,
// its probe, reader, preview reader, writer and clean-ups, and the places
// its types take in the Open and Save dialogs' lists. The dispatch
// (filetypes.cpp), the Save list (save_types.cpp) and the file dialogs read
// only this table; adding a format is one row here and one codec file.
#pragma once

#include "image/dib_image.h"

#include <cstdio>
#include <span>

// One file type code of a format.
struct FormatType {
    int code = 0; // 0: unused
    const char* label = nullptr;     // in the save confirmation
    const char* grayLabel = nullptr; // instead, while SaveJpegGS is on
    // Open dialog: the list position (stored as OpenType, so positions
    // never change) and, on the first type of a position, its entry.
    int openIndex = 0;
    const char* openFilter = nullptr;
    const char* openPattern = nullptr;
    // The names the entry lists: the pattern and the usual variants of its
    // extensions (nullptr: the pattern alone). Letter case never matters.
    const char* openMatch = nullptr;
    const char* openExtension = nullptr; // put on the name by the dialog
    // Save dialog: the list position (stored as SaveType), the entry, the
    // extension put on the name, and the extensions that select it
    // (separated by ';'; none: only the list selects it).
    int saveIndex = 0;
    const char* saveFilter = nullptr;
    const char* savePattern = nullptr;
    const char* saveExtension = nullptr;
    const char* selectExtensions = "";
};

struct FormatRow {
    const char* name;
    FormatType types[2];
    int (*probe)(DIBImage&);
    // The contact sheet's probe, which must learn the size (nullptr: probe).
    int (*sizeProbe)(DIBImage&);
    int (*read)(DIBImage&);
    // The silent preview reader: `shared` is the file opened by the chain,
    // rewound, or nullptr for a reader that opens the file itself.
    int (*preview)(DIBImage&, std::FILE* shared, int maxWidth, int maxHeight);
    bool previewOpensFile;
    int previewRank; // the preview chain runs by rank, lowest first
    int (*write)(DIBImage&);
    void (*abortRead)(DIBImage&);
    void (*abortWrite)(DIBImage&);
};

// The rows in probing order: JPEG, GIF, BMP, PCX, PNM, TIFF, Targa, PNG,
// WebP, HEIF (AVIF, HEIC), JPEG XL.
std::span<const FormatRow> Formats();
// The row that reads and writes `code`, nullptr when none does.
const FormatRow* FormatForCode(int code);
// The table's entry for `code`, nullptr when none.
const FormatType* FormatTypeForCode(int code);

// A dialog list entry.
struct FileFilter {
    const char* label = nullptr;
    const char* pattern = nullptr; // also the name field's first text (Open)
    const char* extension = nullptr;
    const char* match = pattern; // the names the dialog lists, whatever their case
};
// The Open list ("All Files (*.*)" at position 9, formats added later
// after it) and the Save list, in position order; position n is element
// n - 1.
std::span<const FileFilter> OpenFilters();
std::span<const FileFilter> SaveFilters();
// The Open position of a file type code (1 when none).
int OpenIndexForCode(int code);
