// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/services/LinkService.h"
#include "engine/Language.h"

#include "engine/Account.h"

#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <algorithm>
#include <cctype>

namespace engine::services
{

// The text goes in after translation, so a translated pattern can place it anywhere, and a percent
// sign inside the text is not expanded again.
std::string ErrorMessage(const std::string& text)
{
    return QCoreApplication::translate("engine", "Error: %1").arg(QString::fromStdString(text)).toStdString();
}

// Qt returns the source text when it has no translation, which is how an imported definition's own
// words pass through unchanged. The copy is needed because a string_view need not end in a zero
// byte, and translate reads a C string.
std::string ServiceText(std::string_view text)
{
    const std::string source(text);
    return QCoreApplication::translate("engine::services", source.c_str()).toStdString();
}

std::string GeneralFailure()
{
    return QCoreApplication::translate("engine", "Something went wrong :)").toStdString();
}

namespace
{

std::vector<ServiceInfo> BuiltIn()
{
    return {
        {.id = "bitly-v3",
         .name = QT_TRANSLATE_NOOP("engine::services", "Bitly, API v3 (login and API key)"),
         .loginCaption = QT_TRANSLATE_NOOP("engine::services", "Your account:"),
         .keyCaption = QT_TRANSLATE_NOOP("engine::services", "API Key"),
         .keyHelp = QT_TRANSLATE_NOOP(
             "engine::services",
             "Bitly switched API v3 off in 2020: choose \"Bitly (access token)\" above instead"),
         .keyRequired = true,
         .make = detail::MakeBitlyV3},
        {.id = "bitly-v4",
         .name = QT_TRANSLATE_NOOP("engine::services", "Bitly (access token)"),
         .keyCaption = QT_TRANSLATE_NOOP("engine::services", "Access token:"),
         .keyHelp = QT_TRANSLATE_NOOP("engine::services",
                                      "Bitly: Settings → Developer settings → API → Generate token"),
         .takesServer = true,
         .keyRequired = true,
         .takesKeyword = true,
         .takesTitle = true,
         .hasDomains = true,
         .countsClicks = true,
         .makes = {.tags = true},
         .linkHosts = {"bit.ly"},
         .linksOnDomain = true,
         .manage = {.edit = {.longLink = true, .title = true, .tags = true},
                    .remove = true,
                    .archives = true,
                    .list = true},
         .make = detail::MakeBitlyV4},
        {.id = "yourls",
         .name = "YOURLS",
         .loginCaption = QT_TRANSLATE_NOOP("engine::services", "Username (optional):"),
         .keyCaption = QT_TRANSLATE_NOOP("engine::services", "Signature token or password:"),
         .keyHelp = QT_TRANSLATE_NOOP(
             "engine::services", "YOURLS admin: Tools → Secure passwordless API call (the signature token)"),
         .serverRequired = true,
         .takesServer = true,
         .takesKeyword = true,
         .takesTitle = true,
         .countsClicks = true,
         .manage = {.list = true},
         .make = detail::MakeYourls},
        {.id = "isgd",
         .name = "is.gd",
         .defaultServer = detail::kIsGdServer,
         .takesServer = true,
         .takesKeyword = true,
         .make = detail::MakeIsGd},
        {.id = "shlink",
         .name = "Shlink",
         .keyCaption = QT_TRANSLATE_NOOP("engine::services", "API key:"),
         .keyHelp = QT_TRANSLATE_NOOP("engine::services", "On the Shlink server: shlink api-key:generate"),
         .serverRequired = true,
         .takesServer = true,
         .keyRequired = true,
         .takesKeyword = true,
         .takesTitle = true,
         .hasDomains = true,
         .countsClicks = true,
         .makes = {.tags = true, .expiry = true, .maxVisits = true},
         .manage =
             {.edit = {.longLink = true, .title = true, .tags = true, .expiry = true, .maxVisits = true},
              .remove = true,
              .list = true},
         .make = detail::MakeShlink},
        {.id = "kutt",
         .name = "Kutt",
         .keyCaption = QT_TRANSLATE_NOOP("engine::services", "API key:"),
         .keyHelp = QT_TRANSLATE_NOOP("engine::services", "Kutt: Settings → API → Create key"),
         .defaultServer = detail::kKuttServer,
         .takesServer = true,
         .takesKeyword = true,
         .takesTitle = true,
         .hasDomains = true,
         .countsClicks = true,
         .makes = {.expiry = true, .password = true},
         .manage =
             {.edit = {.longLink = true, .keyword = true, .title = true, .expiry = true, .password = true},
              .remove = true,
              .list = true},
         .make = detail::MakeKutt},
    };
}

} // namespace

// A select never matches, whatever its title. For a prompt, the word may stand anywhere in the
// title and in any case: "Your Keyword:" matches.
bool AsksForKeyword(const Question& question)
{
    return question.kind == Question::Kind::Prompt &&
           QString::fromStdString(question.title).contains("keyword", Qt::CaseInsensitive);
}

Catalog::Catalog()
{
    for (ServiceInfo& info : BuiltIn())
        services_.push_back(std::make_shared<const ServiceInfo>(std::move(info)));
}

// Replaces the whole imported set: rows of an earlier call go first, so repeated calls do not pile
// up, and an empty vector leaves just the built-in rows. A caller still holding an Entry keeps
// that row alive through its shared pointer.
void Catalog::SetImported(std::vector<CustomService> customs)
{
    // remove_if keeps the order of the rows that stay, so the built-in ones remain in table order
    // ahead of those appended below.
    services_.erase(
        std::remove_if(services_.begin(), services_.end(), [](const Entry& e) { return e->imported; }),
        services_.end());
    for (CustomService& custom : customs) {
        // Shared because the factory lambda below captures it: the definition lives as long as any
        // copy of that factory, even once the catalog has dropped the row.
        auto shared = std::make_shared<const CustomService>(std::move(custom));
        // A definition that names a key field counts as needing the key: caption and keyRequired
        // are set from this one flag and cannot disagree.
        const bool keyed = !shared->keyCaption.empty();
        // The prefix keeps an imported name from hiding a built-in service: a definition named
        // "yourls" gets the id "custom:yourls". The factory ignores the API base it is handed,
        // since the definition itself says where requests go.
        services_.push_back(std::make_shared<const ServiceInfo>(
            ServiceInfo{.id = std::string(kCustomPrefix) + shared->name,
                        .name = shared->name,
                        .keyCaption = keyed ? shared->keyCaption : std::string(),
                        .serverRequired = shared->serverFromUser,
                        .takesServer = shared->serverFromUser,
                        .keyRequired = keyed,
                        .takesKeyword = shared->takesKeyword,
                        .origin = shared->origin,
                        .imported = true,
                        .make = [shared](const std::string&) { return detail::MakeCustom(shared); }}));
    }
}

// Ids are compared exactly, case included, and the first match wins, so among rows with equal ids
// the earlier one is found.
Catalog::Entry Catalog::Find(std::string_view id) const
{
    if (id.empty())
        id = engine::kDefaultService;
    for (const Entry& entry : services_)
        if (entry->id == id)
            return entry;
    return nullptr;
}

// Each call runs the row's factory anew. The local Entry holds the row, and with it the factory,
// while that runs.
std::unique_ptr<LinkService> Catalog::Make(std::string_view id, const std::string& apiBase) const
{
    const Entry entry = Find(id);
    return entry ? entry->make(apiBase) : nullptr;
}

const Catalog& BuiltInCatalog()
{
    // Built on first use, which C++ guarantees happens once even with several threads. Handed out
    // as const, it can never receive imported rows.
    static const Catalog builtIn;
    return builtIn;
}

bool IsServerAddress(std::string_view address)
{
    // The cast matters where char is signed: a byte of a non-ASCII letter, 0x80 or above, would
    // otherwise be negative and be refused as a blank.
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20)
            return false;
    const QUrl url(QString::fromUtf8(address.data(), qsizetype(address.size())), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

namespace
{

// Whether the UTF-8 text holds nothing that would hide or disguise what a link is: no malformed
// sequence, and no character of the categories Cc (controls), Cf (format: bidirectional overrides,
// zero-width ones), Zs (blanks), Zl or Zp (line and paragraph separators).
bool HasOnlyVisibleCharacters(std::string_view text, bool blanksToo = false)
{
    for (std::size_t i = 0; i < text.size();) {
        const sys::Utf8Char c = sys::DecodeUtf8(text, i);
        if (blanksToo && c.codePoint == ' ') {
            ++i;
            continue;
        }
        if (c.length == 0 || (c.length == 1 && (c.codePoint <= 0x20 || c.codePoint == 0x7F)))
            return false;
        switch (QChar::category(c.codePoint)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
        i += c.length;
    }
    return true;
}

} // namespace

bool IsWebAddress(std::string_view address)
{
    // Runs on every answer, so no URL parser: a scheme of http or https (any case), "//", a host that
    // is not empty, and nothing invisible or disguising anywhere.
    if (!HasOnlyVisibleCharacters(address))
        return false;
    // Folds ASCII letters alone, so the result does not depend on the process locale.
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::string_view rest;
    // When neither scheme matches, `rest` stays empty, the host comes out empty too, and the last
    // line refuses the address.
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        if (address.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), address.begin(),
                                                          [&](char a, char b) { return a == lower(b); })) {
            rest = address.substr(scheme.size());
            break;
        }
    }
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, hostEnd);
    const std::size_t at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host.front() != ':';
}

bool HasHiddenCharacter(std::string_view link)
{
    return !HasOnlyVisibleCharacters(link, true);
}

std::string LinkHost(std::string_view link)
{
    std::string text = sys::Trim(link);
    // A browser drops tabs and line breaks wherever they are in what it is given.
    std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    const QString lower = QString::fromStdString(text.substr(0, 8)).toLower();
    std::size_t start = 0;
    if (lower.startsWith("https://"))
        start = 8;
    else if (lower.startsWith("http://"))
        start = 7;
    else if (text.find("://") != std::string::npos)
        return {}; // another scheme: no web link
    // Without a scheme, the address bar reads it as http; in a web link a backslash ends the host as
    // a slash does, so "a.example\\@b.example" is a path on a.example, never a user at b.example.
    const std::string authority = text.substr(start, text.find_first_of("/\\?#", start) - start);
    std::string host =
        authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    if (!host.empty() && host.front() == '[')
        host = host.substr(0, host.find(']') == std::string::npos ? 0 : host.find(']') + 1);
    else
        host = host.substr(0, host.find(':'));
    QString name = QUrl::fromPercentEncoding(QByteArray::fromStdString(host));
    // "example.org." is the same host to the name system.
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty() || name.startsWith('['))
        return name.toLower().toStdString();
    const QString ace = QString::fromLatin1(QUrl::toAce(name)).toLower();
    return ace.toStdString();
}

bool IsOneLink(std::string_view text)
{
    const std::string trimmed = sys::Trim(text);
    if (HasHiddenCharacter(trimmed) || LinkHost(trimmed).empty())
        return false;
    if (IsWebAddress(trimmed))
        return true;
    // An http(s) link on one line whose path holds a blank ("https://example.com/a b") is still one
    // link, sent encoded; a second scheme makes it two.
    const auto lower = QString::fromStdString(trimmed).toLower();
    if ((lower.startsWith("http://") || lower.startsWith("https://")) && lower.count("://") == 1 &&
        trimmed.find_first_of("\r\n") == std::string::npos) {
        const std::size_t hostStart = trimmed.find("://") + 3;
        const std::size_t hostEnd = std::min(trimmed.find_first_of("/?#", hostStart), trimmed.size());
        const std::string host = trimmed.substr(hostStart, hostEnd - hostStart);
        return !host.empty() && host.find_first_of(" \t") == std::string::npos;
    }
    if (trimmed.empty() || !HasOnlyVisibleCharacters(trimmed) || trimmed.find("://") != std::string::npos)
        return false;
    // Without a scheme: a host name of letters, digits, hyphens and dots (and any non-ASCII letter of an
    // international name), with a dot inside it, then an optional port and path.
    const std::string_view host = std::string_view(trimmed).substr(0, trimmed.find_first_of(":/?#"));
    if (host.size() < 3 || host.front() == '.' || host.back() == '.' || host.find('.') == std::string::npos ||
        host.find("..") != std::string_view::npos)
        return false;
    for (char c : host) {
        const auto b = static_cast<unsigned char>(c);
        if (!(std::isalnum(b) || c == '-' || c == '.' || b >= 0x80))
            return false;
    }
    const std::size_t after = host.size();
    if (after < trimmed.size() && trimmed[after] == ':') {
        const std::size_t end = std::min(trimmed.find_first_of("/?#", after), trimmed.size());
        const std::string port = trimmed.substr(after + 1, end - after - 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
    }
    return true;
}

Outcome LinkService::ReadAnswerFor(const Answer& answer, const Parameters&) const
{
    return ReadAnswer(answer);
}

sys::Problem LinkService::ParametersProblem(const Parameters&) const
{
    return {};
}

// Nothing here means the first answer is final; a service overriding this should also override
// ReadFollowUp, whose default discards the second answer and repeats the first outcome.
std::optional<Request> LinkService::FollowUp(const Parameters&, const Answer&) const
{
    return std::nullopt;
}

bool LinkService::KeywordTaken(const Answer&) const
{
    return false;
}

Outcome LinkService::ReadFollowUp(const Answer&, const Outcome& first) const
{
    return first;
}

std::optional<Request> LinkService::DomainsRequest(const Parameters&) const
{
    return std::nullopt;
}

std::vector<std::string> LinkService::ReadDomains(const Answer&) const
{
    return {};
}

// Goes through the virtual call, so a service that overrides the domain list gets a working probe
// without further code.
std::optional<Request> LinkService::ProbeRequest(const Parameters& parameters) const
{
    return DomainsRequest(parameters);
}

std::string LinkService::ReadProbe(const Answer& answer) const
{
    const std::size_t count = ReadDomains(answer).size();
    if (count == 0)
        return Said(QT_TRANSLATE_NOOP("engine", "no domains of its own"));
    return Counted(QT_TRANSLATE_N_NOOP("engine", "%n domain(s)"), static_cast<long long>(count));
}

std::optional<Request> LinkService::ClicksRequest(const Parameters&, const ClickQuery&, int,
                                                  const Clicks&) const
{
    return std::nullopt;
}

// Leaves `sofar` untouched, so the total stays at -1, unknown, and not at a false 0.
void LinkService::ReadClicks(const Answer&, const ClickQuery&, int, Clicks&) const {}

std::vector<Question> LinkService::Questions(const Parameters&) const
{
    return {};
}

std::optional<Request> LinkService::EditRequest(const Parameters&, const LinkRef&, const LinkChanges&) const
{
    return std::nullopt;
}

// Throws because an empty RemoteLink would look like a successful edit. A service that overrides
// EditRequest must override this as well.
RemoteLink LinkService::ReadEdit(const Answer&, const LinkRef&) const
{
    throw sys::Exception("this service changes no links");
}

std::optional<Request> LinkService::DeleteRequest(const Parameters&, const LinkRef&) const
{
    return std::nullopt;
}

// Returning normally is the sign of success, so the default has to throw.
void LinkService::ReadDelete(const Answer&) const
{
    throw sys::Exception("this service deletes no links");
}

std::optional<Request> LinkService::ListRequest(const Parameters&, const std::string&) const
{
    return std::nullopt;
}

// The empty page has no `next`, which ends the paging at once.
ListPage LinkService::ReadList(const Answer&, const std::string&) const
{
    return {};
}

std::optional<Request> LinkService::ExpandRequest(const Parameters&, const LinkRef&) const
{
    return std::nullopt;
}

std::string LinkService::ReadExpand(const Answer&) const
{
    throw sys::Exception("this service expands no links");
}

namespace detail
{

std::string Join(const std::string& base, const std::string& path)
{
    std::string joined = base;
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    return joined + path;
}

std::string JsonString(const std::string& text)
{
    // Written here rather than through QJsonDocument: a bulk run builds one body a link. Malformed
    // UTF-8 becomes U+FFFD, as a QString conversion would make it.
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const sys::Utf8Char c = sys::DecodeUtf8(text, i);
        // Skips a single byte, so decoding resumes at the next one; without the step, a length of
        // 0 would loop forever.
        if (c.length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c.codePoint == '"' || c.codePoint == '\\') {
            out += '\\';
            out += char(c.codePoint);
        } else if (c.codePoint < 0x20) {
            static const char* const kHex = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c.codePoint >> 4];
            out += kHex[c.codePoint & 0xF];
        } else {
            // Copies the character's own UTF-8 bytes, so non-ASCII text goes out unescaped.
            out.append(text, i, c.length);
        }
        i += c.length;
    }
    return out + '"';
}

// Members with an empty value are left out, so a service can list all its fields and have the
// unset ones vanish: a="x", b="", c=5 as a literal gives {"a":"x","c":5}. A literal goes in
// unquoted and must already be valid JSON; to send an empty string, pass the two quotes as a
// literal.
std::string JsonBody(std::initializer_list<JsonMember> members)
{
    std::string body = "{";
    for (const JsonMember& member : members) {
        if (member.value.empty())
            continue;
        // Looks at the body and not at the member's position, because the members before this one
        // may have been skipped.
        if (body.size() > 1)
            body += ',';
        body += JsonString(member.name) + ':' + (member.literal ? member.value : JsonString(member.value));
    }
    return body + '}';
}

// An empty body, broken JSON and a top-level array all give nothing.
std::optional<QJsonObject> JsonObject(const std::string& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing field, null or a number gives "", the same as an empty string, so callers need one
// test for "not there".
std::string JsonText(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString().toStdString() : std::string();
}

Outcome LinkOrFailure(const std::string& link)
{
    if (!IsWebAddress(link))
        Unreadable("the answer has no http(s) short link");
    return Outcome{true, link, {}};
}

// `message` holds the translated sentence to show, while `said` keeps the service's bare words.
// Text of blanks alone counts as no error text and throws.
Outcome ErrorOrFailure(const std::string& text)
{
    const std::string trimmed = sys::Trim(text);
    if (trimmed.empty())
        Unreadable("the answer names no error");
    return Outcome{false, {}, ErrorMessage(trimmed), {}, trimmed};
}

// Lengths are in bytes. With limits 1 to 10 and "-_" as extra, "my-link" passes and "my link" does
// not; a minimum of 0 lets an empty text through.
bool KeywordOf(const std::string& text, std::size_t min, std::size_t max, std::string_view extra)
{
    if (text.size() < min || text.size() > max)
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && extra.find(c) == std::string_view::npos)
            return false;
    return true;
}

Outcome ReadJsonAnswer(const Answer& answer, std::initializer_list<long> success, const char* linkField,
                       std::initializer_list<const char*> errorFields)
{
    const auto json = JsonObject(answer.body);
    if (!json)
        Unreadable("the answer is not a JSON object");
    // A listed status settles the matter: if the link is then missing or malformed this throws,
    // and the error fields are not consulted.
    for (long status : success)
        if (answer.status == status)
            return LinkOrFailure(JsonText(*json, linkField));
    for (const char* field : errorFields)
        if (std::string text = JsonText(*json, field); !text.empty())
            return ErrorOrFailure(text);
    // Reached when no field held any text; the empty string makes ErrorOrFailure throw, so no
    // outcome with an empty message is returned.
    return ErrorOrFailure({});
}

// Returns the object for status 200 alone; other codes, 201 included, throw. The first error field
// with text becomes a sys::Exception with the service's words, and without one the status goes
// into an UnreadableAnswer.
QJsonObject OkJsonAnswer(const Answer& answer, std::initializer_list<const char*> errorFields)
{
    const auto json = JsonObject(answer.body);
    if (!json)
        Unreadable("the answer is not a JSON object");
    if (answer.status != 200) {
        for (const char* field : errorFields)
            if (std::string text = JsonText(*json, field); !text.empty())
                throw sys::Exception(text);
        throw UnreadableAnswer("HTTP " + std::to_string(answer.status));
    }
    return *json;
}

// Decoding first and encoding at the end avoids double encoding: "/a%20b" becomes "a b" and then
// "a%20b" again. Only the last path segment counts, so "/x/abc" gives "abc", and a path ending in
// a slash throws.
std::string ShortCode(const std::string& shortLink)
{
    const QUrl url(QString::fromStdString(shortLink));
    const QString path = url.path(QUrl::FullyDecoded);
    const QString code = path.mid(path.lastIndexOf('/') + 1);
    // Percent-encoding leaves dots alone, so "." or ".." would act as a path step in the URL built
    // from the code.
    if (code.isEmpty() || code == "." || code == "..")
        throw sys::Exception("the short link has no keyword to ask about");
    return QString::fromLatin1(QUrl::toPercentEncoding(code)).toStdString();
}

// FullyEncoded gives an international name in its ASCII form. The port is not part of the result.
std::string HostOf(const std::string& shortLink)
{
    return QUrl(QString::fromStdString(shortLink)).host(QUrl::FullyEncoded).toStdString();
}

// Gives the slot in a 30-day series: 29 for today, 0 for 29 days ago, -1 for anything older or on
// a future day. With now = 864000 (day 10) and when = 777600 (day 9), the result is 28.
int DayIndex(std::int64_t when, std::int64_t now)
{
    // Integer division rounds toward zero, so times before the epoch are shifted first: -1 gives
    // -86400 / 86400 = -1, the day before day 0.
    const auto day = [](std::int64_t t) { return t >= 0 ? t / 86400 : (t - 86399) / 86400; };
    const std::int64_t back = day(now) - day(when);
    return back >= 0 && back < 30 ? int(29 - back) : -1;
}

std::int64_t JsonCount(const QJsonValue& value)
{
    // The bound lies just under 2^53, up to which a double holds every whole number exactly, and
    // keeps the conversion in range. A fraction is cut off.
    if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() < 9e15)
        return std::int64_t(value.toDouble());
    // Accepts counts sent as text, such as "42"; text that is no whole number, overflows or is
    // negative gives -1.
    if (value.isString()) {
        bool ok = false;
        const qlonglong n = value.toString().toLongLong(&ok);
        return ok && n >= 0 ? std::int64_t(n) : -1;
    }
    return -1;
}

// An empty list gives "" rather than "[]", so JsonBody leaves the member out. The result is JSON
// already and must go in as a literal, or it would be quoted as a string.
std::string JsonStrings(const std::vector<std::string>& items)
{
    if (items.empty())
        return {};
    std::string array = "[";
    for (const std::string& item : items)
        array += (array.size() > 1 ? "," : "") + JsonString(item);
    return array + "]";
}

// A value that is no array reads as an empty one, and items that are not strings are skipped;
// order and duplicates stay.
std::vector<std::string> StringsOf(const QJsonValue& value)
{
    std::vector<std::string> strings;
    for (const QJsonValue item : value.toArray())
        if (item.isString())
            strings.push_back(item.toString().toStdString());
    return strings;
}

// The UTC spec makes Qt end the text in "Z": 0 gives "1970-01-01T00:00:00Z".
std::string IsoTime(std::int64_t when)
{
    return QDateTime::fromSecsSinceEpoch(when, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// Returns 0 for whatever cannot be read as a time, including a JSON number, which toString turns
// into an empty text. A stated offset is honoured: 12:00 at +02:00 is 10:00 UTC.
std::int64_t TimeOf(const QJsonValue& value)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return 0;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        // The pattern is 19 characters long and must match in full, so whatever follows the
        // seconds, such as a fraction, is cut off first. setTimeSpec then keeps the clock reading
        // and changes just the zone it is read in, where a conversion would shift it by this
        // machine's offset.
        time = QDateTime::fromString(text.left(19), "yyyy-MM-dd HH:mm:ss");
        time.setTimeSpec(Qt::UTC);
    }
    // A time without an offset is the server's UTC, never this machine's zone.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

// Encodes "/" as well, so the text stays a single segment: "a/b" becomes "a%2Fb".
std::string PathSegment(const std::string& text)
{
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// Must not return: callers dereference an optional or use a link right after the check that leads
// here.
void Unreadable(const char* why)
{
    throw UnreadableAnswer(why);
}

} // namespace detail

} // namespace engine::services
