#include "engine/Core.h"

#include "engine/Language.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <chrono>

#ifndef SNIPWELL_API_BASE
#error "SNIPWELL_API_BASE must be set by the build"
#endif

namespace engine
{

namespace
{

SettingsFile SettingsFor(Core::Environment& environment)
{
    if (environment.settingsPath.empty()) {
        Core::Environment located = Core::Located(QCoreApplication::applicationDirPath().toStdString());
        environment.settingsPath = std::move(located.settingsPath);
        environment.settingsInUserConfig = located.settingsInUserConfig;
        environment.settingsDefaultsFrom = std::move(located.settingsDefaultsFrom);
    }
    SettingsFile settings(environment.settingsPath, environment.protection, environment.settingsInUserConfig);
    settings.SetDefaultsFrom(environment.settingsDefaultsFrom);
    return settings;
}

} // namespace

std::string Core::DefaultApiBase()
{
    return SNIPWELL_API_BASE;
}

Core::Environment Core::Located(const std::string& executableDir)
{
    Environment environment;
    environment.settingsPath = SettingsFile::Locate(executableDir, &environment.settingsInUserConfig,
                                                    &environment.settingsDefaultsFrom);
    return environment;
}

Core::Core(Environment environment)
    : settings_(SettingsFor(environment)), customs_(settings_.Path(), environment.protection),
      history_(History::PathBeside(settings_.Path())),
      shortener_(environment.apiBase.empty() ? DefaultApiBase() : environment.apiBase, environment.httpLimits,
                 catalog_)
{
    settings_.SetCatalog(catalog_);
}

Core::~Core() = default;

std::vector<Notice> Core::Load()
{
    // The imported services are known before pref.xml names one of them.
    customs_.Register(catalog_);
    std::vector<Notice> notices;
    const auto tell = [&notices](Notice::Severity severity, std::string text) {
        notices.push_back({severity, std::move(text)});
    };
    // A file that fails half-way leaves what was read before the failure, as the reading order says.
    if (!settings_.Load(account_)) {
        if (!settings_.Distrusted().empty())
            tell(Notice::Severity::Warning,
                 Said(QT_TRANSLATE_NOOP("engine",
                                        "The settings in %1 are not used: %2. Snipwell starts without "
                                        "them, and does not save there."),
                      {settings_.Path(), settings_.Distrusted()}));
        return notices;
    }
    const Refusal refusal = SendingProblem();
    if (refusal.kind == Refusal::Kind::UnknownService)
        tell(Notice::Severity::Warning, refusal.text);
    if (refusal.kind == Refusal::Kind::Settings)
        tell(Notice::Severity::Warning,
             Said(QT_TRANSLATE_NOOP("engine",
                                    "The settings in %1 cannot be used as they are: %2. Nothing is sent "
                                    "until they are set right in Pref."),
                  {settings_.Path(), refusal.reason}));
    if (settings_.KeyAwaitsConfirmation())
        tell(Notice::Severity::Warning,
             Said(QT_TRANSLATE_NOOP("engine", "The API key in %1 is not used: %2."),
                  {settings_.Path(), settings_.KeptKeyReason()}));
    else if (settings_.HasKeptKey())
        tell(Notice::Severity::Warning,
             Said(QT_TRANSLATE_NOOP("engine",
                                    "The API key in %1 cannot be opened now: %2. It is kept unchanged; "
                                    "entering the key again in Pref replaces it."),
                  {settings_.Path(), settings_.KeptKeyReason()}));
    return notices;
}

void Core::Confirm(Account updated, bool keyEntered)
{
    const std::string previousService = account_.ServiceId();
    account_ = std::move(updated);
    // OK confirms the key for the service and server as they are now.
    account_.keyFor = KeyPurpose(account_, catalog_);
    redirected_ = false;
    // A key kept sealed belongs to the service it was entered for, never to another one; and an
    // untouched box leaves a key that is kept sealed, while its key source is away, as it is.
    if (account_.ServiceId() != previousService || keyEntered)
        settings_.ForgetKeptKey();
}

void Core::Save()
{
    settings_.Save(account_);
}

bool Core::Redirect(const std::optional<std::string>& service, const std::optional<std::string>& server)
{
    // The key was entered for one service at one server; another one never gets it.
    bool elsewhere = false;
    if (service && StoredServiceId(*service) != account_.service) {
        account_.service = StoredServiceId(*service);
        account_.server.clear();
        elsewhere = true;
    }
    if (server && *server != account_.server) {
        account_.server = *server;
        elsewhere = true;
    }
    if (elsewhere) {
        account_.login.clear();
        account_.apiKey.clear();
        account_.domain.clear();
        redirected_ = true;
    }
    return elsewhere;
}

Refusal Core::SendingProblem(const LinkChoice& choice, KeyRule keys) const
{
    const services::Catalog::Entry info = catalog_.Find(account_.service);
    if (!info)
        return {Refusal::Kind::UnknownService, Shortener::Problem(account_, catalog_),
                Said(QT_TRANSLATE_NOOP("engine",
                                       "pref.xml names the link service \"%1\", which this version does "
                                       "not know. Nothing is sent until a service is chosen in Pref."),
                     {account_.service})};
    if (const std::string problem = AccountProblem(account_, catalog_); !problem.empty())
        return {
            Refusal::Kind::Settings, problem,
            Said(QT_TRANSLATE_NOOP("engine", "The settings cannot be used as they are: %1. Nothing is sent "
                                             "until they are set right in Pref."),
                 {problem})};
    // A key read from pref.xml for another service or server; a redirected account carries no key.
    if (!redirected_ && settings_.KeyAwaitsConfirmation())
        return {Refusal::Kind::KeyUnconfirmed, settings_.KeptKeyReason(),
                Said(QT_TRANSLATE_NOOP("engine", "The API key in %1 is not used: %2."),
                     {settings_.Path(), settings_.KeptKeyReason()})};
    if (keys == KeyRule::Require && info->keyRequired && account_.apiKey.empty()) {
        const std::string problem =
            Said(QT_TRANSLATE_NOOP("engine", "%1 needs an API key"), {services::ServiceText(info->name)});
        return {Refusal::Kind::KeyMissing, problem,
                Said(QT_TRANSLATE_NOOP("engine", "%1: enter it in Pref."), {problem})};
    }
    if (const std::string problem = Shortener::ChoiceProblem(account_, choice, catalog_); !problem.empty())
        return {Refusal::Kind::Choice, problem, problem + "."};
    return {};
}

std::vector<services::Question> Core::Questions() const
{
    return Shortener::Questions(account_, catalog_);
}

std::vector<services::Question> Core::Unanswered(LinkChoice& choice) const
{
    std::vector<services::Question> open;
    for (services::Question& q : Questions()) {
        if (choice.answers.count(q.name))
            continue;
        // A prompt for the keyword takes the keyword the user gave for the link.
        if (!choice.keyword.empty() && services::AsksForKeyword(q)) {
            choice.answers[q.name] = choice.keyword;
            continue;
        }
        open.push_back(std::move(q));
    }
    return open;
}

HistoryEntry Core::EntryFor(const std::string& link, const LinkChoice& choice) const
{
    // Taken when the request starts: Pref may change the account before the answer is in.
    HistoryEntry made;
    made.longLink = sys::Trim(link);
    made.service = account_.ServiceId();
    made.server = account_.server;
    made.keyword = choice.keyword;
    made.title = choice.title;
    made.domain = choice.domain.value_or(account_.domain);
    made.tags = choice.tags;
    made.expires = choice.expires;
    return made;
}

bool Core::Shorten(const std::string& link, const LinkChoice& choice, Delivery delivery)
{
    if (shortener_.Busy() || SendingProblem(choice))
        return false;
    return shortener_.Start(
        link, account_,
        [this, made = EntryFor(link, choice), keep = account_.keepHistory,
         delivery = std::move(delivery)](const Result& result) { Record(made, keep, result, delivery); },
        choice);
}

void Core::ShortenNow(const std::string& link, const LinkChoice& choice, const Delivery& delivery)
{
    const Result result = shortener_.ShortenNow(link, account_, choice);
    Record(EntryFor(link, choice), account_.keepHistory, result, delivery);
}

void Core::Record(HistoryEntry made, bool keep, const Result& result, const Delivery& delivery)
{
    Deliver(std::move(made), keep, result, delivery);
    if (delivery.finished)
        delivery.finished();
}

void Core::Deliver(HistoryEntry made, bool keep, const Result& result, const Delivery& delivery)
{
    // The short link reaches the user before anything about the history can stand in its way.
    if (delivery.deliver)
        delivery.deliver(result);
    // An entry without its long link says nothing of where the short link leads.
    if (!keep || keepingStopped_ || !result.Ok() || result.shortLink.empty() || made.longLink.empty())
        return;
    made.shortLink = result.shortLink;
    made.linkId = result.linkId;
    if (batching_) {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        if (batch_.empty())
            batchSince_ = now;
        batch_.push_back(std::move(made));
        batchRecorded_ = delivery.recorded;
        if (batch_.size() >= kBatchLinks || now - batchSince_ >= kBatchAgeMs)
            FlushHistory();
        return;
    }
    const Recorded recorded = Keep([&] { history_.Add(made); });
    if (delivery.recorded)
        delivery.recorded(recorded);
}

Core::Recorded Core::Keep(const std::function<void()>& write)
{
    Recorded recorded;
    try {
        write();
        recorded.kept = true;
        if (!history_.Notice().empty() && !historyNoticeTold_) {
            historyNoticeTold_ = true;
            recorded.notice = history_.Notice();
        }
    } catch (const std::exception& e) {
        // The links are made and with the user; only the history misses them.
        qWarning("history: %s", e.what());
        if (!historyFailureTold_) {
            historyFailureTold_ = true;
            recorded.failure = e.what();
        }
    }
    return recorded;
}

void Core::FlushHistory()
{
    if (batch_.empty())
        return;
    std::vector<HistoryEntry> batch = std::move(batch_);
    batch_.clear();
    if (keepingStopped_)
        return;
    const Recorded recorded = Keep([&] { history_.AddAll(batch); });
    if (batchRecorded_)
        batchRecorded_(recorded);
}

} // namespace engine
