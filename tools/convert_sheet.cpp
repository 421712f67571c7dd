/*
 * Builds a contact sheet for the converter from file arguments. List files are expanded, and each
 * file is probed, with the readable ones kept in two parallel vectors. The files are then laid out
 * with their captions, and the sheet image is created, filled and quantized. Unreadable files are
 * reported and set `anyFailed` without stopping the sheet; only an empty list, a failed layout or
 * a failed allocation return false.
 */
#include "tools/convert_sheet.h"

#include "batch/contact_sheet.h"
#include "batch/file_list.h"
#include "formats/filetypes.h"
#include "retouch/draw_text.h"
#include "settings/settings.h"

#include <cstdio>

bool BuildConverterSheet(DIBImage& sheet, const std::vector<std::string>& arguments,
                         int sheetSize, bool& anyFailed) {
    std::vector<std::string> problems;
    // Problems expanding the arguments are reported but do not stop the sheet.
    const std::vector<std::string> named = ExpandFileArguments(arguments, &problems);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "ornim-convert: %s\n", problem.c_str());
        anyFailed = true;
    }
    // Files that are no picture, or cannot be opened, are left out here;
    // the viewer stops its sheet at them instead.
    std::vector<std::string> files;
    std::vector<ContactEntry> entries;
    for (const std::string& name : named) {
        std::vector<ContactEntry> one;
        // Each name is probed alone, so a failing one can be dropped while `files` and `entries`
        // stay matched index for index.
        ProbeContactFiles({name}, one);
        if (one[0].type == FT_NONE || one[0].type == FT_CANNOT_OPEN) {
            std::fprintf(stderr, "ornim-convert: %s: %s; skipped\n",
                         one[0].type == FT_NONE ? "File format is not supported" : "Cannot open file",
                         name.c_str());
            anyFailed = true;
            continue;
        }
        files.push_back(name);
        entries.push_back(one[0]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "ornim-convert: no picture for the contact sheet\n");
        return false;
    }
    // A sheetSize of -1 takes the ContaDim setting instead.
    const SheetSize size = ContactSheetSize(sheetSize >= 0 ? sheetSize : GetOption(Opt::ContaDim));
    TextSettings text = ContactText();
    std::vector<std::string> captions;
    for (const std::string& f : files)
        captions.push_back(ContactCaption(f));
    if (!LayoutContactSheet(entries, captions, size.width, size.height,
                            MeasureWithFont(CreateTextFont(text)))) {
        std::fprintf(stderr, "ornim-convert: %zu pictures do not fit on a sheet of %dx%d\n",
                     files.size(), size.width, size.height);
        return false;
    }
    if (!CreateContactSheet(sheet, size, GetContactBackgroundSetting())) {
        std::fprintf(stderr, "ornim-convert: Not enough memory !\n");
        return false;
    }
    ThumbnailRun run;
    run.smooth = GetOption(Opt::SmoothResize) != 0;
    const ThumbnailResult result = FillContactSheet(sheet, files, entries, text, run);
    // Thumbnails that failed still leave a sheet to save; they only set `anyFailed`, which main
    // turns into an exit status of 1.
    if (result.failed > 0 || result.noMemory)
        anyFailed = true;
    QuantizeContactSheet(sheet);
    return true;
}
