// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <initializer_list>
#include <utility>

class QDialog;
class QLineEdit;
class QPushButton;
class QRect;
class QFont;
class QFontMetrics;
class QPoint;
class QWidget;

namespace toolkit
{

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Runs the dialog modally; the close box, Alt+F4 and the window menu's Close give mrCancel.
int ShowModal(QDialog& dialog);

// Destroys the window once the event loop has finished the current event.
void Release(QWidget* window);

// The font the windows were drawn for: 8 points (11 pixels at 96 dots per inch) of Liberation Sans,
// which has the metrics of the Windows fonts the fixed layouts were measured with; any sans-serif
// font where it is missing.
QFont DesignFont();

// How much the fixed layouts must widen for `font`: for each text, the width `font` gives it over the
// width it had in the design font; the largest such ratio, and never below 1. A larger font (a higher
// font DPI), or another font where the design font is missing, gives a ratio above 1, by which every
// left edge and width is multiplied so that the same texts fit in the same order and proportions.
double WidthScale(const QFont& font, std::initializer_list<std::pair<QString, int>> designedWidths);
// The same for heights: the font's line height over the design font's 12 pixels, never below 1.
double HeightScale(const QFont& font);

// Places a top-level window with its outer top-left corner at `designed`, where it was designed, as
// long as the whole window then fits on the screen holding that point; otherwise only as far from
// there as it must be to be wholly on that screen (its left and top edges first, where it is larger
// than the screen). The window manager's frame is counted once it is known: until the window has been
// shown framed, it is placed again whenever it is shown or moved.
void PlaceOnScreen(QWidget* window, const QPoint& designed);

// `text` as a tooltip shows it, letter for letter. A tooltip takes a text that looks like markup for
// rich text, so a server's or a file's text ("<h1>", "<img src=…>") would be drawn as a page: such a
// text is handed on escaped.
QString PlainTip(const QString& text);

// Shows a text from its beginning, where a link says where it goes; Qt would scroll to its end.
void SetTextFromStart(QLineEdit* edit, const QString& text);
// Shows a short link from its end: its host is known, its code is what tells one link from another.
void SetTextFromEnd(QLineEdit* edit, const QString& text);
// A button of a fixed layout, which Enter in another box does not press.
QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& accessibleName,
                        const QRect& geometry);
// `link` as it fits in `width` pixels of `metrics`' font: whole where it fits, then without its
// scheme; otherwise the host is shortened in its middle and the path (the code that tells one short
// link from another) stays whole; only a path too long for the box loses its start.
QString FitLink(const QString& link, const QFontMetrics& metrics, int width);
// A box for a short link: it shows FitLink of its text, so the link is read whole wherever it fits,
// until the user clicks, tabs or types into it; then it is an ordinary box to select and edit in. Its
// text is always the link itself.
QLineEdit* MakeLinkEdit(QWidget* parent, const QString& text, const QString& accessibleName,
                        const QRect& geometry);
// A box of a fixed layout, which takes a text of any length (Qt's default cap of 32,767 characters
// would cut a longer link silently).
QLineEdit* MakeEdit(QWidget* parent, const QString& text, const QString& accessibleName,
                    const QRect& geometry);

// Alt with a letter is a mnemonic or nothing: one that names no mnemonic would type its letter into
// the focused box (Alt+Q turning a selected key into "q"). Every line edit under `window` at the time
// of the call ignores such keys; AltGr (Ctrl+Alt on Windows) still types its characters.
void KeepShortcutKeysOutOfFields(QWidget* window);

// Puts `window` (not shown yet) beside `anchor` on the anchor's screen: to its right where there is
// room, else to its left, else below it; without an anchor, in the middle of the screen under the
// pointer. Always wholly on that screen, the window manager's frame and title bar counted: a window
// larger than the screen is made smaller first.
void PlaceBeside(QWidget* window, const QWidget* anchor);

} // namespace toolkit
