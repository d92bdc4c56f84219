// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LinkManager.h"

#include "engine/Language.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>
#include <ctime>
#include <sodium.h>

namespace engine
{

namespace
{

// The history's entry for a link as the server lists it, made with `account`.
HistoryEntry EntryOf(const services::RemoteLink& link, const Account& account)
{
    HistoryEntry entry;
    // A link listed without a creation time gets the time of the listing, so the entry has a
    // usable date.
    entry.when = link.created > 0 ? link.created : std::int64_t(std::time(nullptr));
    entry.longLink = link.longLink;
    entry.shortLink = link.shortLink;
    // Service and server come from the account, not from the answer. Problem compares these same
    // two fields later, so a listed entry can be changed with the account that listed it.
    entry.service = account.ServiceId();
    entry.server = account.server;
    entry.keyword = link.keyword;
    entry.title = link.title;
    entry.domain = link.domain;
    entry.linkId = link.linkId;
    entry.clicks = link.clicks;
    entry.tags = link.tags;
    entry.expires = link.expires;
    return entry;
}

// For a request that brought no response at all; an answer that arrived but reports an error goes
// through ReaderFailure.
LinkManager::Outcome TransferFailure(const sys::HttpClient::Failure& error)
{
    return {false, TransportFailure(error.kind), sys::Displayable(error.text)};
}

} // namespace

// Reads "never", a duration from `now`, a bare date or an ISO date and time, tried in that order.
// The result is in seconds since the epoch: 0 stands for "never", and nullopt means the text could
// not be read.
std::optional<std::int64_t> ParseExpiry(const std::string& written, std::int64_t now)
{
    const QString text = QString::fromStdString(sys::Trim(written)).toLower();
    if (text == "never")
        return 0;
    // Six digits at most keep the product small: 999999 weeks are about 6 * 10^11 seconds, far
    // inside 64 bits.
    static const QRegularExpression duration("^(\\d{1,6})\\s*(m|min|h|d|w)$");
    if (const QRegularExpressionMatch m = duration.match(text); m.hasMatch()) {
        // The prefix test takes both "m" and "min". With `now` at 1000, "2h" gives 1000 + 2 * 3600
        // = 8200.
        const std::int64_t unit = m.captured(2).startsWith('m') ? 60
                                  : m.captured(2) == "h"        ? 3600
                                  : m.captured(2) == "d"        ? 86400
                                                                : 7 * 86400;
        const std::int64_t count = m.captured(1).toLongLong();
        // A zero duration such as "0d" is refused, since it would expire at once.
        return count > 0 ? std::optional<std::int64_t>(now + count * unit) : std::nullopt;
    }
    // A bare date lasts to the end of that day in local time. The length check leaves longer
    // texts, which the date parser may accept by their first ten characters, to the date and time
    // parser below.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10)
        return QDateTime(day, QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
    // The text was lowercased for the words and units above; upper case brings back the ISO "T"
    // and "Z".
    QDateTime time = QDateTime::fromString(text.toUpper(), Qt::ISODate);
    if (time.isValid())
        return time.toSecsSinceEpoch();
    return std::nullopt;
}

// Turns what a service's reader threw into an outcome. The order matters: an unreadable answer is
// recognised first, whatever its status, then a rejected key by 401 or 403, and the rest is taken
// as the service's refusal.
LinkManager::Outcome ReaderFailure(long status, const std::exception& error)
{
    if (dynamic_cast<const services::UnreadableAnswer*>(&error)) {
        const Result failed = AnswerFailure(status, error.what());
        return {false, failed.failure, failed.detail};
    }
    if (status == 401 || status == 403)
        return {false, Failure::KeyRejected,
                QCoreApplication::translate("engine", "The server answered %1: the key was not accepted (%2)")
                    .arg(status)
                    .arg(QString::fromStdString(sys::Displayable(error.what())))
                    .toStdString()};
    // The service's own words.
    return {false, Failure::Refused, services::ErrorMessage(sys::Displayable(error.what()))};
}

// The catalog is kept by address and must outlive the manager. `wait` decides for the manager's
// whole life whether Send uses Perform or Start, and how ListStep goes on to the next page.
LinkManager::LinkManager(std::string apiBase, const sys::HttpClient::Limits& limits,
                         const services::Catalog& catalog, bool wait)
    : apiBase_(std::move(apiBase)), catalog_(&catalog), wait_(wait), guard_(std::make_shared<QObject>())
{
    http_.SetLimits(limits);
}

// List leaves a copy of the account in `listing_`; its key is overwritten here before the string's
// memory is released.
LinkManager::~LinkManager()
{
    sodium_memzero(listing_.apiKey.data(), listing_.apiKey.size());
}

// The check Edit and Delete both make before they build a request. An empty result means the
// account is usable, the link belongs to it and the service is in the catalog, so both may then
// use the catalog entry without testing it.
sys::Problem LinkManager::Problem(const HistoryEntry& entry, const Account& account,
                                  const services::Catalog& catalog)
{
    if (sys::Problem why = Shortener::Problem(account, catalog))
        return why;
    // The key goes only to the server it was entered for: the link's own account, nobody else.
    if (entry.service != account.ServiceId() || entry.server != account.server)
        return Said(QT_TRANSLATE_NOOP("engine",
                                      "This link was made with another service or server than Pref's; "
                                      "nothing is sent for it."));
    // One supported operation is enough to pass. Whether the particular change is possible is
    // settled later, by ChangesProblem for an edit and by the `remove` flag for a deletion.
    const services::Catalog::Entry info = catalog.Find(account.service);
    if (!info || (!info->manage.remove && !info->manage.edit.longLink && !info->manage.edit.title &&
                  !info->manage.edit.keyword && !info->manage.edit.tags && !info->manage.edit.expiry))
        return Said(QT_TRANSLATE_NOOP("engine", "%1 does not let a link be changed or deleted."),
                    {info ? services::ServiceText(info->name) : account.service});
    return {};
}

// Checks what is asked for against what the service can do, then the values themselves. A field
// that is not set is left alone; one set to an empty text still counts as a change, such as
// clearing a title.
sys::Problem LinkManager::ChangesProblem(const services::ServiceInfo& info,
                                         const services::LinkChanges& changes)
{
    const services::LinkFields& can = info.manage.edit;
    if (changes.Empty())
        return Said(QT_TRANSLATE_NOOP("engine", "Nothing to change."));
    const std::string name = services::ServiceText(info.name);
    if (changes.longLink && !can.longLink)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 cannot change a link's long link."), {name});
    if (changes.keyword && !can.keyword)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 cannot change a link's keyword."), {name});
    if (changes.title && !can.title)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 cannot change a link's title."), {name});
    if (changes.tags && !can.tags)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 keeps no tags."), {name});
    if (changes.expires && !can.expiry)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 sets no expiry."), {name});
    if (changes.maxVisits && !can.maxVisits)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 sets no visit limit."), {name});
    if (changes.password && !can.password)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 keeps no passwords for links."), {name});
    if (changes.longLink && !services::IsWebAddress(*changes.longLink))
        return Said(QT_TRANSLATE_NOOP("engine", "The long link must be an http or https address."));
    // Gathers the set texts and the tags so that one check for control characters covers them all.
    std::vector<std::string> texts;
    for (const auto* field : {&changes.longLink, &changes.keyword, &changes.title, &changes.password})
        if (*field)
            texts.push_back(**field);
    if (changes.tags)
        texts.insert(texts.end(), changes.tags->begin(), changes.tags->end());
    for (const std::string& text : texts)
        if (HasControlCharacter(text))
            return Said(QT_TRANSLATE_NOOP(
                "engine", "A field holds a control character, such as a line break or a tab."));
    if (changes.tags)
        for (const std::string& tag : *changes.tags)
            if (sys::Trim(tag).empty())
                return Said(QT_TRANSLATE_NOOP("engine", "A tag cannot be empty."));
    // Zero passes: for an expiry it is what ParseExpiry returns for "never".
    if ((changes.expires && *changes.expires < 0) || (changes.maxVisits && *changes.maxVisits < 0))
        return Said(QT_TRANSLATE_NOOP("engine", "An expiry or a visit limit cannot be negative."));
    return {};
}

// Hands the request to the client and reports through `done`, where a null response means that the
// transfer failed and the second argument says why.
void LinkManager::Send(
    const services::Request& request,
    std::function<void(const sys::HttpClient::Response*, const sys::HttpClient::Failure&)> done)
{
    services::Request sent = request;
    // A redirect is not followed, so a request made with the account's parameters is not repeated
    // to another address.
    sent.followRedirects = false;
    try {
        if (wait_)
            http_.Perform(sent, std::move(done));
        else
            http_.Start(sent, std::move(done));
    } catch (const std::exception& e) {
        // A request that cannot even be started takes the same path as a failed transfer, so
        // callers handle one kind of failure.
        done(nullptr, {sys::HttpClient::Failure::Kind::Transfer, e.what()});
    }
}

// Checks, builds and sends one change, then reports the entry as it now stands. On each failure
// `done` gets the entry unchanged, so a caller can store or show what it receives either way.
void LinkManager::Edit(const HistoryEntry& entry, const Account& account,
                       const services::LinkChanges& changes, Edited done)
{
    // Comes before the checks, so even an edit that is then refused ends the request in flight.
    http_.Abort();
    auto refuse = [&](const std::string& why) {
        if (done)
            done({false, Failure::Request, why}, entry);
    };
    if (sys::Problem why = Problem(entry, account, *catalog_))
        return refuse(why.Why());
    const services::Catalog::Entry info = catalog_->Find(account.service);
    if (sys::Problem why = ChangesProblem(*info, changes))
        return refuse(why.Why());
    // Shared because the completion below reads the answer with the same service object and may
    // run after this call has returned; its copy keeps the object alive.
    std::shared_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    // Names the link by its values before the change. A new keyword travels in `changes`, while
    // the server still has to find the link under the old one.
    const services::LinkRef link{entry.shortLink, entry.keyword, entry.domain, entry.linkId};
    std::optional<services::Request> request;
    try {
        request = service->EditRequest(Shortener::ParametersFor(account, {}), link, changes);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (!request)
        return refuse(std::string(info->name) + " cannot change links.");
    Send(*request, [service, link, entry, changes, done](const sys::HttpClient::Response* response,
                                                         const sys::HttpClient::Failure& error) {
        if (!done)
            return;
        if (!response)
            return done(TransferFailure(error), entry);
        try {
            const services::RemoteLink remote = service->ReadEdit(*response, link);
            // The server's word where it gave one; what was asked for where it did not say.
            HistoryEntry changed = entry;
            changed.longLink =
                !remote.longLink.empty() ? remote.longLink : changes.longLink.value_or(entry.longLink);
            // Anything but a web address is not taken as a short link; the entry keeps the one it
            // had.
            changed.shortLink = services::IsWebAddress(remote.shortLink) ? remote.shortLink : entry.shortLink;
            changed.keyword =
                !remote.keyword.empty() ? remote.keyword : changes.keyword.value_or(entry.keyword);
            // A requested title stands when the server returns none, so clearing one works: ""
            // asked and "" returned gives "", not the old title. Without a request, an empty
            // answer keeps the old title.
            changed.title = changes.title && remote.title.empty() ? *changes.title
                            : !remote.title.empty()               ? remote.title
                                                                  : entry.title;
            // Tags and expiry follow the answer when their change was asked for; otherwise the
            // entry's own stay, whatever the server lists. An empty list or a zero expiry counts
            // as no word from the server, and the requested value is used.
            changed.tags = changes.tags ? (remote.tags.empty() ? *changes.tags : remote.tags) : entry.tags;
            changed.expires =
                changes.expires ? (remote.expires ? remote.expires : *changes.expires) : entry.expires;
            done({true, Failure::None, {}}, changed);
        } catch (const std::exception& e) {
            done(ReaderFailure(response->status, e), entry);
        }
    });
}

// Follows the same path as Edit, but reports the outcome alone: taking the entry out of the
// history is left to the caller.
void LinkManager::Delete(const HistoryEntry& entry, const Account& account, Finished done)
{
    http_.Abort();
    auto refuse = [&](const std::string& why) {
        if (done)
            done({false, Failure::Request, why});
    };
    if (sys::Problem why = Problem(entry, account, *catalog_))
        return refuse(why.Why());
    const services::Catalog::Entry info = catalog_->Find(account.service);
    std::shared_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    std::optional<services::Request> request;
    try {
        // A service without deletion leaves `request` empty and so meets the same refusal as one
        // that returns no request.
        if (info->manage.remove)
            request = service->DeleteRequest(Shortener::ParametersFor(account, {}),
                                             {entry.shortLink, entry.keyword, entry.domain, entry.linkId});
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (!request)
        return refuse(std::string(info->name) + " does not let a link be deleted.");
    Send(*request,
         [service, done](const sys::HttpClient::Response* response, const sys::HttpClient::Failure& error) {
             if (!done)
                 return;
             if (!response)
                 return done(TransferFailure(error));
             try {
                 // Success is a normal return; a refusal or an unreadable answer arrives as an
                 // exception.
                 service->ReadDelete(*response);
                 done({true, Failure::None, {}});
             } catch (const std::exception& e) {
                 done(ReaderFailure(response->status, e));
             }
         });
}

// Starts a listing that hands its entries to `page` batch by batch and ends with `done`. The
// callbacks and the account live in members, so a manager runs one listing at a time and a new one
// replaces the last.
void LinkManager::List(const Account& account, Page page, Finished done)
{
    Abort();
    const services::Catalog::Entry info = catalog_->Find(account.service);
    std::string why = Shortener::Problem(account, *catalog_).Why();
    if (why.empty() && (!info || !info->manage.list))
        why = std::string(info ? info->name : account.service) + " does not list an account's links.";
    if (!why.empty()) {
        if (done)
            done({false, Failure::Request, why});
        return;
    }
    // The old key is wiped before the assignment, which may release the old buffer with its
    // contents still in it.
    sodium_memzero(listing_.apiKey.data(), listing_.apiKey.size());
    listing_ = account;
    page_ = std::move(page);
    listed_ = std::move(done);
    // An empty `from` asks for the first page, and no pages have been read yet.
    ListStep(catalog_->Make(account.service, apiBase_), Shortener::ParametersFor(account, {}), {}, 0);
}

// Fetches one page, passes it on and arranges the next, with `from` as the position the service
// gave in its previous answer and `pages` as the number already read.
void LinkManager::ListStep(const std::shared_ptr<services::LinkService>& service,
                           const services::Parameters& parameters, const std::string& from, int pages)
{
    // A server that always says "more" is stopped after this many pages.
    constexpr int kMostPages = 1000;
    // The callback is moved out and the members cleared before it is called, so `done` may start
    // another listing without its new callbacks being wiped afterwards.
    auto finish = [this](const Outcome& outcome) {
        Finished done = std::move(listed_);
        listed_ = nullptr;
        page_ = nullptr;
        if (done)
            done(outcome);
    };
    std::optional<services::Request> request;
    try {
        request = service->ListRequest(parameters, from);
    } catch (const std::exception& e) {
        return finish({false, Failure::Request, e.what()});
    }
    // No request to make counts as a finished listing, not as a failure.
    if (!request)
        return finish({true, Failure::None, {}});
    std::weak_ptr<QObject> alive = guard_;
    Send(*request, [this, alive, service, parameters, from, pages, finish](
                       const sys::HttpClient::Response* response, const sys::HttpClient::Failure& error) {
        if (!response)
            return finish(TransferFailure(error));
        services::ListPage page;
        try {
            page = service->ReadList(*response, from);
        } catch (const std::exception& e) {
            return finish(ReaderFailure(response->status, e));
        }
        std::vector<HistoryEntry> entries;
        for (const services::RemoteLink& link : page.links)
            entries.push_back(EntryOf(link, listing_));
        // A false from the callback ends the listing early, still as a success. An empty page is
        // not reported, but its `next` is followed all the same.
        if (page_ && !entries.empty() && !page_(entries, page.total))
            return finish({true, Failure::None, {}});
        // A service that returns the position it was just asked for would repeat one page forever.
        // With `pages` at 999 the page just read is the thousandth, and the listing stops there as
        // a success.
        if (page.next.empty() || page.next == from || pages + 1 >= kMostPages)
            return finish({true, Failure::None, {}});
        // In waiting mode the next page is fetched right here, without relying on an event loop;
        // the calls nest one level deeper with each page.
        if (wait_) {
            ListStep(service, parameters, page.next, pages + 1);
            return;
        }
        // The next page from the event loop: this completion runs inside the client.
        QTimer::singleShot(0, guard_.get(), [this, alive, service, parameters, next = page.next, pages] {
            // The guard is gone once Abort has replaced it or the manager is destroyed, so it is
            // tested before any member is touched.
            if (!alive.expired())
                ListStep(service, parameters, next, pages + 1);
        });
    });
}

// Drops the request in flight and the listing with it. `listed_` is cleared here without being
// called, so a caller should not count on `done` to learn that a listing was aborted.
void LinkManager::Abort()
{
    http_.Abort();
    // A fresh guard: a next page already posted for the listing dropped never starts.
    guard_ = std::make_shared<QObject>();
    listed_ = nullptr;
    page_ = nullptr;
}

} // namespace engine
