// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Program.h"

#include "app/IconPixels.inc"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

namespace app::program
{

QIcon Icon()
{
    // On X11 every size goes to the window manager as raw pixels at each start: a 256 px one was a
    // quarter megabyte decoded and sent before the window could map. 64 px covers taskbars and
    // switchers; the installed hicolor icons serve the desktop's larger needs. The pixels are compiled
    // in, so no image reader (and none of Qt's image-format plugins) is loaded for them.
    QIcon icon;
    for (const auto& size : icon_pixels::kIconSizes)
        icon.addPixmap(QPixmap::fromImage(
            QImage(reinterpret_cast<const uchar*>(size.argb), size.side, size.side, QImage::Format_ARGB32)));
    return icon;
}

std::string MakerSiteAddress()
{
    return SNIPWELL_MAKER_SITE;
}

std::string MakerSiteCaption()
{
    std::string caption = MakerSiteAddress();
    const auto scheme = caption.find("://");
    if (scheme != std::string::npos)
        caption.erase(0, scheme + 3);
    return caption;
}

std::string AboutText()
{
    return std::string("Snipwell ") + SNIPWELL_VERSION + "\n" +
           QCoreApplication::translate("app::program",
                                       "Short links from long ones, through the service you "
                                       "choose.\n\nCopyright 2026 The Snipwell developers. Free "
                                       "software under the GNU General Public License, version 3 or "
                                       "later: share and change it on its terms. It comes with no "
                                       "warranty.")
               .toStdString() +
           "\n" + MakerSiteAddress();
}

std::string SampleShortLink()
{
    return SNIPWELL_SAMPLE_SHORT_LINK;
}

} // namespace app::program
