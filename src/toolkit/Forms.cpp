// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/Forms.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMargins>
#include <QMouseEvent>
#include <QPainter>
#include <QPoint>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace toolkit
{

namespace
{

// The design font's line height, in pixels.
constexpr double kDesignLineHeight = 12.0;

QPoint OnScreen(const QWidget* window, const QPoint& designed)
{
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return designed;
    const QRect room = screen->availableGeometry();
    const QSize outer = window->frameGeometry().size();
    const int x = std::max(room.left(), std::min(designed.x(), room.left() + room.width() - outer.width()));
    const int y = std::max(room.top(), std::min(designed.y(), room.top() + room.height() - outer.height()));
    return {x, y};
}

// A window whose frame, now known, makes it larger than its screen is made smaller to fit: the frame
// of a window that can be resized is not the one guessed from another window.
void FitFrame(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize most = room.size() - frame;
    if (window->width() <= most.width() && window->height() <= most.height())
        return;
    window->setMinimumSize(window->minimumSize().boundedTo(most));
    window->resize(window->size().boundedTo(most));
}

// Places the window again each time it is shown or moved until it has been placed with its frame
// known; after that the user's moves are the user's.
class Placer : public QObject
{
public:
    Placer(QWidget* window, const QPoint& designed) : QObject(window), designed_(designed) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Move)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isVisible())
            return false;
        const bool framed = window->frameGeometry() != window->geometry();
        if (framed)
            FitFrame(window);
        const QPoint wanted = OnScreen(window, designed_);
        if (window->frameGeometry().topLeft() != wanted)
            window->move(wanted);
        else if (framed)
            deleteLater();
        return false;
    }

private:
    QPoint designed_;
};

// Swallows the key presses KeepShortcutKeysOutOfFields names, before the box reads them.
class ShortcutKeyGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        return (mods & (Qt::AltModifier | Qt::MetaModifier)) && !(mods & Qt::ControlModifier) &&
               !key->text().isEmpty() && key->text().at(0).isPrint();
    }
};

} // namespace

void KeepShortcutKeysOutOfFields(QWidget* window)
{
    auto* guard = new ShortcutKeyGuard(window);
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        // A shortcut box takes Alt and a letter as the keys it records.
        if (!qobject_cast<QKeySequenceEdit*>(edit->parentWidget()))
            edit->installEventFilter(guard);
}

int ShowModal(QDialog& dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    const int result = dialog.exec();
    return result == QDialog::Rejected ? mrCancel : result;
}

void Release(QWidget* window)
{
    if (window)
        window->deleteLater();
}

QFont DesignFont()
{
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

double WidthScale(const QFont& font, std::initializer_list<std::pair<QString, int>> designedWidths)
{
    // Whole pixels, as text is laid out: the design font then gives exactly 1.
    const QFontMetrics metrics(font);
    double scale = 1.0;
    for (const auto& [text, width] : designedWidths)
        if (width > 0)
            scale = std::max(scale, double(metrics.horizontalAdvance(text)) / width);
    return scale;
}

double HeightScale(const QFont& font)
{
    return std::max(1.0, QFontMetrics(font).height() / kDesignLineHeight);
}

void PlaceOnScreen(QWidget* window, const QPoint& designed)
{
    window->move(OnScreen(window, designed));
    window->installEventFilter(new Placer(window, designed));
}

QString PlainTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

void SetTextFromStart(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
}

void SetTextFromEnd(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(int(text.size()));
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& accessibleName,
                        const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    button->setAccessibleName(accessibleName);
    button->setAutoDefault(false);
    return button;
}

QString FitLink(const QString& link, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(link) <= width)
        return link;
    const qsizetype scheme = link.indexOf(QStringLiteral("://"));
    QString bare = scheme < 0 ? link : link.mid(scheme + 3);
    if (metrics.horizontalAdvance(bare) <= width)
        return bare;
    const qsizetype slash = bare.indexOf('/');
    if (slash > 0) {
        const QString path = bare.mid(slash);
        const int room = width - metrics.horizontalAdvance(path);
        // At least a letter of the host either side of the ellipsis, or the host says nothing.
        if (room >= metrics.horizontalAdvance(QStringLiteral("w…w")))
            return metrics.elidedText(bare.left(slash), Qt::ElideMiddle, room) + path;
    }
    return metrics.elidedText(bare, Qt::ElideLeft, width);
}

namespace
{

class LinkEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    // Focus that arrives on its own (the button before it disabled while a link is made, Tab) leaves
    // the link read whole; the user's click or key turns the box into the plain box to select and
    // edit in.
    void focusInEvent(QFocusEvent* event) override
    {
        editing_ = event->reason() == Qt::MouseFocusReason;
        QLineEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        editing_ = false;
        QLineEdit::focusOutEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        editing_ = true;
        QLineEdit::keyPressEvent(event);
        update();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        editing_ = true;
        QLineEdit::mousePressEvent(event);
        update();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this) - textMargins();
        // QLineEdit keeps two pixels either side of its text.
        room.adjust(2, 0, -2, 0);
        if (editing_ || text().isEmpty() || fontMetrics().horizontalAdvance(text()) <= room.width()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(room, int(Qt::AlignVCenter | Qt::AlignLeft),
                         FitLink(text(), fontMetrics(), room.width()));
    }

private:
    bool editing_ = false;
};

} // namespace

namespace
{

// A box of a fixed layout: placed, named, and taking a text of any length.
QLineEdit* Laid(QLineEdit* edit, const QString& accessibleName, const QRect& geometry)
{
    edit->setGeometry(geometry);
    edit->setAccessibleName(accessibleName);
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

} // namespace

QLineEdit* MakeLinkEdit(QWidget* parent, const QString& text, const QString& accessibleName,
                        const QRect& geometry)
{
    QLineEdit* edit = Laid(new LinkEdit(parent), accessibleName, geometry);
    SetTextFromEnd(edit, text);
    return edit;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& text, const QString& accessibleName,
                    const QRect& geometry)
{
    QLineEdit* edit = Laid(new QLineEdit(parent), accessibleName, geometry);
    SetTextFromStart(edit, text);
    return edit;
}

namespace
{

QMargins FrameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The window manager's frame around `window` once it is shown; until then the frame it gives the
// anchor or another window of ours, which is the one this window will get.
QMargins ExpectedFrame(const QWidget* window, const QWidget* anchor)
{
    if (window->isVisible() && !FrameMargins(window).isNull())
        return FrameMargins(window);
    if (anchor && anchor->isVisible() && !FrameMargins(anchor).isNull())
        return FrameMargins(anchor);
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !FrameMargins(other).isNull())
            return FrameMargins(other);
    return {};
}

} // namespace

void PlaceBeside(QWidget* window, const QWidget* anchor)
{
    // The anchor's screen (a strip in the tray keeps its own); without an anchor, the screen the user is
    // looking at: the pointer's.
    const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    constexpr int kGap = 8;
    const QRect room = screen->availableGeometry();
    const QMargins frame = ExpectedFrame(window, anchor);
    // A window given its size keeps it where it fits; one that was not is measured first. Neither is
    // ever larger than the screen, its frame and title bar counted.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QSize most(room.width() - frame.left() - frame.right(),
                     room.height() - frame.top() - frame.bottom());
    // A layout asks for its least size as the window's least; on a small or scaled screen that can be
    // more than there is, and the window is then squeezed rather than partly off the screen.
    // Set outright, it also keeps the window from growing past the screen when a part of it that was
    // hidden shows later (a progress bar, a button).
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    window->setMinimumSize(least.boundedTo(most));
    if (window->width() > most.width() || window->height() > most.height())
        window->resize(window->size().boundedTo(most));
    const QSize size = window->size().grownBy(frame);
    QPoint at = room.center() - QPoint(size.width() / 2, size.height() / 2);
    if (anchor) {
        const QRect by = anchor->frameGeometry();
        at = QPoint(by.right() + kGap, by.top());
        if (at.x() + size.width() > room.right())
            at.setX(by.left() - kGap - size.width());
        if (at.x() < room.left())
            at = QPoint(by.left(), by.bottom() + kGap);
    }
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    // A window's position is its frame's; once the frame is known, the window is kept to the screen
    // again should the frame be larger than expected.
    PlaceOnScreen(window, at);
}

} // namespace toolkit
