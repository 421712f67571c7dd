/*
 * Scans the command line for the information options before any window exists: help prints the
 * text kept in kHelp and version prints the program name with the given version. Either one
 * returns 0 as the exit status.
 */
#include "app/window/command_line_help.h"

#include <cstdio>
#include <cstring>

namespace {

// The text of --help, from which the manual page is made as well.
const char kHelp[] =
    "usage: ornim [options] [PICTURE...]\n"
    "Shows PICTURE (BMP, GIF, JPEG, Targa, PCX, PBM/PGM/PPM, TIFF, PNG, WebP,\n"
    "AVIF, HEIC or JPEG XL, recognised by its contents) in a window that fits\n"
    "itself to it, for viewing, retouching, converting and printing. Several\n"
    "pictures, or a .txt file that lists them one a line, start a slideshow of\n"
    "them. Names are taken relative to the folder the program was started in.\n"
    "\n"
    "options:\n"
    "  --help           print this help and exit\n"
    "  --version        print the version and exit\n"
    "  -display NAME    the X server to use (the window system's own options\n"
    "                   are passed on to it)\n"
    "\n"
    "environment:\n"
    "  ORNIM_HOME       the folder of the settings file ornim.ini (without it\n"
    "                   $XDG_CONFIG_HOME/ornim, else ~/.config/ornim)\n";

} // namespace

int AnswerInformationOptions(int argc, char** argv, const char* version) {
    // argv[0] is the program's name and is skipped. The options are looked for anywhere on the
    // line, and whichever comes first wins, so "x --version --help" prints only the version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ornim %s\n", version);
            return 0;
        }
    }
    // -1 tells the caller that no information option was given, so start-up goes on.
    return -1;
}
