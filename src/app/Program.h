// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <string>

// What the program says of itself wherever it shows up: its icon, its site, its About text. The
// build's settings (SNIPWELL_MAKER_SITE, SNIPWELL_SAMPLE_SHORT_LINK, SNIPWELL_API_BASE) end up here.
namespace app::program
{

QIcon Icon();
std::string MakerSiteAddress();
// The site without its scheme, as the window menu lists it.
std::string MakerSiteCaption();
// The version, what the program does, its licence and its site.
std::string AboutText();
// What the short link box shows until the first link is made.
std::string SampleShortLink();

} // namespace app::program
