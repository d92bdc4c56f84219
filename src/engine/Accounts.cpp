// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Accounts.h"

#include "engine/Language.h"
#include "engine/services/LinkService.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <sodium.h>

namespace engine
{

namespace
{

// A host as the network sees it: IDN in ASCII, lower case; "" for what is no host name.
QString AsciiHost(const QString& host)
{
    return QString::fromLatin1(QUrl::toAce(host.trimmed())).toLower();
}

} // namespace

std::string DisplayName(const Account& account, const services::Catalog& catalog)
{
    if (!account.name.empty())
        return account.name;
    const services::Catalog::Entry info = catalog.Find(account.service);
    return info ? services::ServiceText(info->name) : account.ServiceId();
}

sys::Problem AccountNameProblem(const std::string& name)
{
    const QString text = QString::fromStdString(name);
    if (text.trimmed().isEmpty())
        return Said(QT_TRANSLATE_NOOP("engine", "An account needs a name"));
    if (HasControlCharacter(name))
        return Said(QT_TRANSLATE_NOOP("engine",
                                      "An account's name cannot hold a control character, such as a "
                                      "line break"));
    if (std::size_t(text.size()) > kMaxAccountNameCharacters)
        return Said(QT_TRANSLATE_NOOP("engine", "An account's name can be %1 characters long at most"),
                    {std::to_string(kMaxAccountNameCharacters)});
    return {};
}

bool SameAccountName(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).trimmed().compare(QString::fromStdString(b).trimmed(),
                                                       Qt::CaseInsensitive) == 0;
}

namespace
{

// What a name looks like on screen: compatibility forms folded (full-width letters), case aside, and
// the Cyrillic and Greek letters that are drawn as Latin ones taken for those (by code point: Cyrillic
// a, ve, ie, io, ka, em, en, o, er, es, te, u, ha, the Ukrainian i and yi, je, dze, komi de, qa, we,
// the Latin script g; Greek alpha to chi), as are 0 and O, 1 and l.
QString Skeleton(const std::string& name)
{
    static const std::pair<char16_t, char> kLookAlikes[] = {
        {u'\u0430', 'a'}, {u'\u0432', 'b'}, {u'\u0435', 'e'}, {u'\u0451', 'e'}, {u'\u043A', 'k'},
        {u'\u043C', 'm'}, {u'\u043D', 'h'}, {u'\u043E', 'o'}, {u'\u0440', 'p'}, {u'\u0441', 'c'},
        {u'\u0442', 't'}, {u'\u0443', 'y'}, {u'\u0445', 'x'}, {u'\u0456', 'i'}, {u'\u0457', 'i'},
        {u'\u0458', 'j'}, {u'\u0455', 's'}, {u'\u0501', 'd'}, {u'\u051B', 'q'}, {u'\u051D', 'w'},
        {u'\u0261', 'g'}, {u'\u03B1', 'a'}, {u'\u03B2', 'b'}, {u'\u03B5', 'e'}, {u'\u03B6', 'z'},
        {u'\u03B7', 'h'}, {u'\u03B9', 'i'}, {u'\u03BA', 'k'}, {u'\u03BC', 'm'}, {u'\u03BD', 'v'},
        {u'\u03BF', 'o'}, {u'\u03C1', 'p'}, {u'\u03C4', 't'}, {u'\u03C5', 'u'}, {u'\u03C7', 'x'},
        {u'0', 'o'},      {u'1', 'l'},      {u'|', 'l'},
    };
    QString text = QString::fromStdString(name).trimmed().normalized(QString::NormalizationForm_KC).toLower();
    for (QChar& c : text)
        for (const auto& [from, to] : kLookAlikes)
            if (c.unicode() == from)
                c = QLatin1Char(to);
    return text;
}

} // namespace

std::string LookAlike(const std::string& name, const std::vector<std::string>& names)
{
    const QString drawn = Skeleton(name);
    for (const std::string& other : names)
        if (!SameAccountName(name, other) && Skeleton(other) == drawn)
            return other;
    return {};
}

std::string NewAccountId()
{
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::string SealingPurpose(const Account& account, const services::Catalog& catalog)
{
    const std::string purpose = KeyPurpose(account, catalog);
    return account.id.empty() ? purpose : purpose + "\naccount " + account.id;
}

sys::Problem RulePatternProblem(const std::string& pattern)
{
    QString host = QString::fromStdString(pattern).trimmed();
    if (host.isEmpty())
        return Said(QT_TRANSLATE_NOOP("engine", "A rule needs a host, such as example.org or *.example.org"));
    // Every host would match: that is what the default account is for.
    if (QString(host).remove('.').remove('*').trimmed().isEmpty())
        return Said(QT_TRANSLATE_NOOP("engine",
                                      "The rule %1 matches every host: make its account the default "
                                      "instead"),
                    {pattern});
    if (host.startsWith("*."))
        host = host.mid(2);
    const QString ascii = AsciiHost(host);
    bool valid = !ascii.isEmpty() && !ascii.startsWith('.') && !ascii.endsWith('.') && !ascii.contains("..");
    for (const QChar c : ascii)
        valid = valid && (c.isLetterOrNumber() || c == '-' || c == '.') && c.unicode() < 0x80;
    if (!valid)
        return Said(QT_TRANSLATE_NOOP("engine", "The rule %1 is not a host name such as example.org or "
                                                "*.example.org (no scheme, port or path)"),
                    {pattern});
    return {};
}

bool HostMatches(const std::string& pattern, const std::string& link)
{
    const QString host = QString::fromStdString(services::LinkHost(link));
    QString wanted = QString::fromStdString(pattern).trimmed();
    if (host.isEmpty() || wanted.isEmpty())
        return false;
    const bool below = wanted.startsWith("*.");
    wanted = AsciiHost(below ? wanted.mid(2) : wanted);
    if (wanted.isEmpty())
        return false;
    return host == wanted || (below && host.endsWith("." + wanted));
}

} // namespace engine
