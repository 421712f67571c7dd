// The viewer's answers to --help and --version, given before anything of
// the window system is loaded (so they work without a display).
#pragma once

// When the command line asks for the help or the version, prints it on
// standard output and returns the exit status 0; otherwise -1.
int AnswerInformationOptions(int argc, char** argv, const char* version);
