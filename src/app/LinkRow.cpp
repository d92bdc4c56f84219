// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LinkRow.h"

#include "app/Desk.h"
#include "engine/LinkManager.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <ctime>

namespace app
{

// Adds a row of optional fields for a new link to a strip: keyword, title, tags, expiry, and a box
// for the account or domain. The row starts hidden; Arrange shows it when the account asks for
// link fields and refills the last box. Choosing an item there runs OfferFields, which enables
// what that account's service accepts. Choice then reads the enabled boxes, so Arrange must have
// shown the row before anything typed counts. FillDomains, ChosenAccount and Choice share the
// three-part data stored with each item, and its order must stay the same in all of them.
LinkRow::LinkRow(QWidget* strip, Desk& desk, StripScale scale) : QObject(strip), desk_(desk), scale_(scale)
{
    // Left edges and widths are given before scaling and leave a gap of 4: the keyword box ends at
    // 40 + 110 = 150 and the title starts at 154. A changed width moves every box after it,
    // including the domain box that Arrange puts at 424.
    const auto box = [this](int left, int width) { return scale_.Box(left, width); };
    edtKeyword = toolkit::MakeEdit(strip, {}, tr("Keyword"), box(40, 110));
    edtKeyword->setPlaceholderText(tr("keyword (optional)"));
    edtTitle = toolkit::MakeEdit(strip, {}, tr("Title"), box(154, 120));
    edtTitle->setPlaceholderText(tr("title (optional)"));
    edtTags = toolkit::MakeEdit(strip, {}, tr("Tags"), box(278, 80));
    edtTags->setPlaceholderText(tr("tags"));
    edtExpires = toolkit::MakeEdit(strip, {}, tr("Expires"), box(362, 58));
    edtExpires->setPlaceholderText(tr("expires"));
    cmbDomain = new QComboBox(strip);
    cmbDomain->setAccessibleName(tr("Domain"));
    for (QWidget* w : std::initializer_list<QWidget*>{edtKeyword, edtTitle, edtTags, edtExpires, cmbDomain})
        w->hide();
    QWidget::setTabOrder(edtKeyword, edtTitle);
    QWidget::setTabOrder(edtTitle, edtTags);
    QWidget::setTabOrder(edtTags, edtExpires);
    QWidget::setTabOrder(edtExpires, cmbDomain);
    toolkit::Connect(cmbDomain, &QComboBox::currentIndexChanged, this, [this] { OfferFields(); });
}

// Looks up the account named in the chosen item. An empty name, as in the "by rule" item or with a
// single account, falls back to the desk's account, and so does a name that is no longer found.
const engine::Account& LinkRow::ChosenAccount() const
{
    // value(0) gives an empty string for an empty list, so this also works while the box has no
    // items.
    const QStringList where = cmbDomain->currentData().toStringList();
    if (!where.value(0).isEmpty())
        if (const engine::Account* account = desk_.Core().FindAccount(where.value(0).toStdString()))
            return *account;
    return desk_.Account();
}

// Enables each box by what the chosen account's service can do and explains a disabled one in its
// tooltip. Text already typed in a box stays there when it is disabled; Choice passes over it.
void LinkRow::OfferFields()
{
    const engine::Account& account = ChosenAccount();
    // May find nothing for an unknown service; each test of `info` below then disables its box.
    const engine::services::Catalog::Entry info = desk_.Core().Catalog().Find(account.service);
    const QString name =
        info ? QString::fromUtf8(info->name.data(), qsizetype(info->name.size())) : QString();
    auto offer = [&name](QWidget* box, bool has, const QString& missing) {
        box->setEnabled(has);
        box->setToolTip(has ? QString() : toolkit::PlainTip(name + " " + missing));
    };
    offer(edtKeyword, info && info->takesKeyword, tr("takes no keyword"));
    offer(edtTitle, info && info->takesTitle, tr("keeps no title"));
    // With several accounts this box also chooses the account, so it stays usable even where the
    // service has no domains.
    if (desk_.Core().Accounts().size() > 1) {
        cmbDomain->setEnabled(true);
        cmbDomain->setToolTip(tr("The account the link is made with, and its domain"));
    } else {
        offer(cmbDomain, info && info->hasDomains, tr("has no domains to choose from"));
    }
    offer(edtTags, info && info->makes.tags, tr("keeps no tags"));
    offer(edtExpires, info && info->makes.expiry, tr("sets no expiry"));
    // Set after `offer`, which clears the tooltip of an enabled box and would wipe these hints.
    if (edtTags->isEnabled())
        edtTags->setToolTip(tr("Tags for the link, separated by commas"));
    if (edtExpires->isEnabled())
        edtExpires->setToolTip(tr("When the link stops working: 90m, 12h, 7d, 2w, or a date (2026-12-31)"));
}

bool LinkRow::Arrange()
{
    const bool shown = desk_.Account().linkFields;
    for (QWidget* w : std::initializer_list<QWidget*>{edtKeyword, edtTitle, edtTags, edtExpires, cmbDomain})
        w->setVisible(shown);
    const int top = scale_.Y(33);
    const int height = scale_.Y(21);
    // The domain box was made without a geometry and gets all of it here; the others keep their
    // width and left edge and only move to the row's height.
    cmbDomain->setGeometry(scale_.X(424), top, scale_.X(169), height);
    for (QWidget* w : std::initializer_list<QWidget*>{edtKeyword, edtTitle, edtTags, edtExpires})
        w->move(w->x(), top);
    // Refilling puts the box back on its default item, so a domain picked earlier does not survive
    // another call.
    if (shown)
        FillDomains();
    return shown;
}

void LinkRow::FillDomains()
{
    // Each item's data is {account, domain, "1" where the domain is chosen}. One account: its domains,
    // Pref's choice first (this link may take another of those Pref listed). Several: the rules (or the
    // default) first, then each account with its own domain and, for the default, those Pref listed.
    const QSignalBlocker quiet(cmbDomain);
    // Clearing and adding items would each signal a new index and run OfferFields on a half-filled
    // box. The signals are blocked, so the last line of this method calls it once instead.
    cmbDomain->clear();
    engine::Core& core = desk_.Core();
    const engine::Account& standard = desk_.Account();
    const std::vector<const engine::Account*> accounts = core.Accounts();
    // The account's own domain is added only if the list lacks it: a listed a.example and
    // b.example with an own domain of b.example gives two items, not three.
    const auto domainsOf = [this](const engine::Account& account, bool listed) {
        std::vector<std::string> domains;
        if (listed)
            domains = desk_.Domains();
        if (!account.domain.empty() &&
            std::find(domains.begin(), domains.end(), account.domain) == domains.end())
            domains.push_back(account.domain);
        return domains;
    };
    if (accounts.size() > 1) {
        cmbDomain->setAccessibleName(tr("Account and domain"));
        cmbDomain->addItem(tr("(by rule, or %1)").arg(QString::fromStdString(core.NameOf(standard))),
                           QStringList{QString(), QString(), "0"});
        for (const engine::Account* account : accounts) {
            const QString name = QString::fromStdString(core.NameOf(*account));
            cmbDomain->addItem(name, QStringList{name, QString(), "0"});
            // Pref's listed domains are offered for the first account alone; the others get just
            // their own domain, if they have one.
            for (const std::string& domain : domainsOf(*account, account == accounts.front()))
                cmbDomain->addItem(name + QStringLiteral(" · ") + QString::fromStdString(domain),
                                   QStringList{name, QString::fromStdString(domain), "1"});
        }
        cmbDomain->setCurrentIndex(0);
    } else {
        cmbDomain->setAccessibleName(tr("Domain"));
        cmbDomain->addItem(tr("(the service's default)"), QStringList{QString(), QString(), "1"});
        for (const std::string& domain : domainsOf(standard, true))
            cmbDomain->addItem(QString::fromStdString(domain),
                               QStringList{QString(), QString::fromStdString(domain), "1"});
        // Must equal an item's data in all three parts to be found. With no domain set it matches
        // the first item, and max turns a -1 for "not found" into that item too.
        const QStringList chosen{QString(), QString::fromStdString(standard.domain), "1"};
        cmbDomain->setCurrentIndex(std::max(0, cmbDomain->findData(chosen)));
    }
    OfferFields();
}

// Returns nothing only when the expiry cannot be used, after telling the user why. A hidden row
// gives an empty choice, which is a valid answer.
std::optional<engine::LinkChoice> LinkRow::Choice() const
{
    engine::LinkChoice choice;
    if (!edtKeyword->isVisible())
        return choice;
    if (edtKeyword->isEnabled())
        choice.keyword = sys::Trim(edtKeyword->text().toStdString());
    if (edtTitle->isEnabled())
        choice.title = sys::Trim(edtTitle->text().toStdString());
    // {account, domain, whether the domain is chosen}: see FillDomains.
    const QStringList where = cmbDomain->currentData().toStringList();
    // The account is taken even when the box is disabled, unlike the domain below.
    choice.account = where.value(0).toStdString();
    // "1" with an empty domain means the service's default was picked on purpose; "0" means no
    // domain was picked, and choice.domain is left alone.
    if (cmbDomain->isEnabled() && where.value(2) == "1")
        choice.domain = where.value(1).toStdString();
    if (edtTags->isEnabled())
        for (const QString& tag : edtTags->text().split(',', Qt::SkipEmptyParts))
            if (!tag.trimmed().isEmpty())
                choice.tags.push_back(tag.trimmed().toStdString());
    if (edtExpires->isEnabled() && !edtExpires->text().trimmed().isEmpty()) {
        const std::optional<std::int64_t> expires =
            engine::ParseExpiry(edtExpires->text().toStdString(), std::time(nullptr));
        // 0 is refused along with unreadable text: a link that should not expire is made by
        // leaving the box empty.
        if (!expires || *expires == 0) {
            toolkit::ShowMessage(tr("The expiry is a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) "
                                    "or a time (2026-12-31T18:00).")
                                     .toStdString());
            edtExpires->setFocus();
            return std::nullopt;
        }
        choice.expires = *expires;
    }
    return choice;
}

// Empties the text boxes only; the account and domain stay chosen for the next link.
void LinkRow::Clear()
{
    for (QLineEdit* box : {edtKeyword, edtTitle, edtTags, edtExpires})
        box->clear();
}

} // namespace app
