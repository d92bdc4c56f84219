// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

namespace cli
{

namespace
{

// Gives an empty string on success, otherwise the message to show. It just fills windowText and
// windowOutput; the drawing starts from the table entry's .window.
std::string ParseQr(const Arguments& arguments, Options& options)
{
    // Kept apart from windowText because an empty argument counts as TEXT too: qr "" --output
    // a.png passes, with windowText empty.
    bool hasText = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string error;
        // Tried first, so that what remains is the one TEXT or a mistake: a second TEXT, or one
        // starting with '-', reaches the last branch and is named in the message.
        if (std::optional<std::string> output = ValueOf(arguments, i, "--output", error))
            options.windowOutput = *output;
        else if (!error.empty())
            return error;
        else if (!hasText && (arguments[i].empty() || arguments[i][0] != '-'))
            options.windowText = arguments[i], hasText = true;
        else
            return Said(QT_TRANSLATE_NOOP("cli", "qr takes one TEXT and --output FILE: %1"), {arguments[i]});
    }
    if (!hasText || options.windowOutput.empty())
        return Said(QT_TRANSLATE_NOOP("cli", "qr needs a TEXT and --output FILE"));
    if (options.windowOutput != "-" && !EndsWith(options.windowOutput, ".png") &&
        !EndsWith(options.windowOutput, ".svg"))
        return Said(QT_TRANSLATE_NOOP("cli", "the QR code's file must end in .png or .svg: %1"),
                    {options.windowOutput});
    return {};
}

} // namespace

// The picture itself is drawn in the window module, which has the image writers.
std::vector<Subcommand> QrCommands()
{
    return {
        {.name = "qr",
         .id = "qr",
         .forms = {"qr TEXT --output FILE"},
         .help = QT_TRANSLATE_NOOP(
             "cli", "  qr TEXT --output F   write the QR code of TEXT to F (.png or .svg; - for a PNG on\n"
                    "                       standard output, which must not be a terminal)\n"),
         .parse = ParseQr,
         .window = WindowRun::Qr},
    };
}

} // namespace cli
