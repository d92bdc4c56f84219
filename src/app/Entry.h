// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the program hands the window module (the shared object that holds the windows, the tray and
// everything else that needs Qt Gui). The executable itself links Qt Core and the engine only, so a
// command-line run never loads the GUI stack; it opens the module for the commands that need a display
// or an image. Plain C types, since the two sides meet through dlsym.

extern "C" {

// Which run the module carries out.
enum SnipwellWindowRun {
    kRunWindow = 0,           // the strip (and the tray)
    kRunShortenClipboard = 1, // the tray's "Shorten", then exit
    kRunHistory = 2,          // the strip with the history window open
    kRunOpenDefinition = 3,   // the strip importing the .sxcu file `text`
    kRunQr = 4,               // the QR code of `text` written to `output` ("-": standard output)
    kRunPortalHelper = 5,     // the process that holds the desktop's shortcut for a window
    kRunBulk = 6,             // the strip with the bulk window open, reading the list `text` if any
};

// The one entry point, `SnipwellWindowMain`. `apiBase`: the service's address for the loopback test
// build, "" for the real one. Returns the process's exit status.
using SnipwellWindowMainFn = int(int argc, char** argv, int run, const char* text, const char* output,
                                 const char* apiBase);

// The version the module was built as; the program refuses a module of another version.
using SnipwellWindowVersionFn = const char*();
}

namespace app
{

// argv[1] of the shortcut helper, which the program hands to the module before anything else.
inline constexpr const char* kPortalHelperArgument = "--portal-shortcut-helper";

} // namespace app
