// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/Shortener.h"

#include <QObject>
#include <QRect>
#include <cmath>
#include <optional>

class QComboBox;
class QLineEdit;
class QWidget;

namespace app
{

class Desk;

// The strip's geometry as designed, widened and heightened for a font larger than the design font.
struct StripScale {
    double x = 1.0;
    double y = 1.0;
    int X(double designed) const { return int(std::lround(designed * x)); }
    int Y(double designed) const { return int(std::lround(designed * y)); }
    // A box of the strip's row, `left` and `width` as designed.
    QRect Box(int left, int width) const { return {X(left), Y(8), X(width), Y(21)}; }
};

// The strip's second row, shown while Pref's "Keyword and title" is on: this link's keyword, title,
// tags, expiry and domain (with several accounts: the account too). Its boxes are the strip's own
// children, on the strip's grid scaled as the strip is; the tray and the shortcut never use them.
class LinkRow : public QObject
{
    Q_OBJECT
public:
    LinkRow(QWidget* strip, Desk& desk, StripScale scale);

    QLineEdit* edtKeyword;
    QLineEdit* edtTitle;
    QLineEdit* edtTags;    // comma-separated, where the service keeps tags
    QLineEdit* edtExpires; // "7d", "2026-12-31"..., where the service sets an expiry
    QComboBox* cmbDomain;

    // Shows or hides the row and fills its domain box as the default account says; true when shown.
    bool Arrange();
    // Enables what the chosen account's service has, with a tooltip on each box it lacks.
    void OfferFields();
    // The account the combo chooses: the default where it leaves the choice to the rules.
    const engine::Account& ChosenAccount() const;
    // What the row asks of the next link; nothing (the focus on the box, the reason shown) for an
    // expiry it cannot read.
    std::optional<engine::LinkChoice> Choice() const;
    // A link was made with it: its keyword and title belong to that link alone.
    void Clear();

private:
    void FillDomains();

    Desk& desk_;
    StripScale scale_;
};

} // namespace app
