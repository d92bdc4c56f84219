// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Core.h"

#include "engine/Language.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <sodium.h>

#ifndef SNIPWELL_API_BASE
#error "SNIPWELL_API_BASE must be set by the build"
#endif

namespace engine
{

namespace
{

// Ties the settings, the imported services, the history and the shortener together. Edits become
// Change records that Apply carries out and remembers; Save takes the file lock, reads the file
// afresh, replays those records on it and writes the result, so edits by another program survive.
// A link goes through SendingProblem and AccountFor to the shortener, and its result passes
// through Record and Deliver, which gives it to the user first and then has Keep write the
// history. Load comes before any of this, since it registers the imported services and fills
// account_.
Q_LOGGING_CATEGORY(lcHistory, "snipwell.history", QtWarningMsg)

SettingsFile SettingsFor(Core::Environment& environment)
{
    // The paths found are written back into the caller's environment, so the constructor later
    // stores an environment_ that names the file really in use.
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

// settings_ has to be built first: SettingsFor fills in the path that customs_ and history_ are
// then placed by. The environment is moved into environment_ last, because the initialisers still
// read its protection, API base and limits.
Core::Core(Environment environment)
    : settings_(SettingsFor(environment)), customs_(settings_.Path(), environment.protection),
      history_(History::PathBeside(settings_.Path())),
      shortener_(environment.apiBase.empty() ? DefaultApiBase() : environment.apiBase, environment.httpLimits,
                 catalog_)
{
    settings_.SetCatalog(catalog_);
    environment_ = std::move(environment);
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
        // Without a reason in Distrusted there is nothing to tell, and the notices come back
        // empty.
        if (!settings_.Distrusted().empty())
            tell(Notice::Severity::Warning,
                 Said(QT_TRANSLATE_NOOP("engine",
                                        "The settings in %1 are not used: %2. Snipwell starts without "
                                        "them, and does not save there."),
                      {settings_.Path(), settings_.Distrusted()}));
        return notices;
    }
    // Asked without a link or a choice, so this judges the account used by default. Just two kinds
    // of refusal become notices here; an unconfirmed key is told further down.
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
    for (const std::string& text : settings_.AccountNotices())
        tell(Notice::Severity::Warning, text);
    // A rule refers to its account by id, so it can outlive the account. The host is text from the
    // file and goes through Printable before it is shown.
    for (const AccountRule& rule : settings_.Rules())
        if (!AccountWithId(rule.account))
            tell(Notice::Severity::Warning,
                 Said(QT_TRANSLATE_NOOP("engine",
                                        "The rule for %1 in %2 names an account that is gone; it routes "
                                        "nothing until it is changed."),
                      {sys::Printable(rule.host), settings_.Path()}));
    return notices;
}

// The two accounts hold keys, and for a SetKey change `text` is the key itself. Each copy of a
// Change wipes its own strings, including those in changes_ when Save clears it.
Core::Change::~Change()
{
    for (std::string* secret : {&before.apiKey, &after.apiKey, &text})
        sodium_memzero(secret->data(), secret->size());
}

void Core::Confirm(Account updated, bool keyEntered)
{
    // The account as it stands serves as the baseline: whatever `updated` has different from it
    // counts as the user's edit.
    const Account shown = account_;
    Confirm(shown, std::move(updated), keyEntered);
}

// Stores the account both as it was shown and as it was confirmed, so that ApplyConfirm can tell
// edited fields from untouched ones, now and again when the change is replayed on a newer file.
void Core::Confirm(const Account& shown, Account updated, bool keyEntered)
{
    Change change;
    change.kind = Change::Kind::Confirm;
    change.id = shown.id;
    change.before = shown;
    change.after = std::move(updated);
    change.keyEntered = keyEntered;
    // Ends the state set by Redirect, so SendingProblem looks at an unconfirmed key in the file
    // again.
    redirected_ = false;
    // What Pref showed is applied as it stands; what no longer fits is said when it is saved.
    static_cast<void>(Apply(change));
}

// Copies over only the fields that differ between `before` and `after`. If Pref showed domain "a"
// and left it so while another program saved "b", the account keeps "b"; had the user typed "c",
// it would become "c".
sys::Problem Core::ApplyConfirm(const Change& change)
{
    const Account& was = change.before;
    const Account& now = change.after;
    // What the window carries goes with the default account, whichever it is now.
    if (now.hotkey != was.hotkey)
        account_.hotkey = now.hotkey;
    if (now.linkFields != was.linkFields)
        account_.linkFields = now.linkFields;
    if (now.keepHistory != was.keepHistory)
        account_.keepHistory = now.keepHistory;
    if (now.tellMade != was.tellMade)
        account_.tellMade = now.tellMade;
    if (now.language != was.language)
        account_.language = now.language;
    // A copy of the other accounts, so changes to one of them take effect only through SetOthers
    // below, whereas the default account is changed in place.
    std::vector<Account> others = settings_.Others();
    Account* target = change.id == account_.id ? &account_ : nullptr;
    for (Account& other : others)
        if (!target && other.id == change.id)
            target = &other;
    // The window's own fields above are already applied at this point; nothing of the account
    // itself is.
    if (!target)
        return Said(QT_TRANSLATE_NOOP("engine", "What Pref changed in the account %1 is not kept: another "
                                                "program removed the account meanwhile"),
                    {sys::Printable(DisplayName(was, catalog_))});
    // Taken before the fields are copied, as the comparison that drops a sealed key needs the
    // service from before the edit.
    const std::string previousService = target->ServiceId();
    for (auto field :
         {&Account::login, &Account::service, &Account::server, &Account::domain, &Account::name})
        if (now.*field != was.*field)
            target->*field = now.*field;
    if (change.keyEntered || now.apiKey != was.apiKey) {
        // Overwritten before the assignment, which may move the string to a new buffer and leave
        // the old key behind in memory.
        sodium_memzero(target->apiKey.data(), target->apiKey.size());
        target->apiKey = now.apiKey;
    }
    // OK confirms the key for the service and server as they are now.
    target->keyFor = KeyPurpose(*target, catalog_);
    // A key kept sealed belongs to the service it was entered for, never to another one; and an
    // untouched box leaves a key that is kept sealed, while its key source is away, as it is.
    const bool keyGone = target->ServiceId() != previousService || change.keyEntered;
    if (target == &account_) {
        if (keyGone)
            settings_.ForgetKeptKey();
        return {};
    }
    // target points into `others`, which is moved away on the next line, so the id is copied
    // first.
    const std::string id = target->id;
    settings_.SetOthers(std::move(others));
    if (keyGone)
        settings_.ForgetKeptKeyOf(id);
    return {};
}

// The one way in for every kind of edit, both when the user makes it and when Reread replays it.
// An empty Problem means it was done; otherwise it says why the change no longer fits.
sys::Problem Core::Apply(const Change& change)
{
    sys::Problem why;
    switch (change.kind) {
    case Change::Kind::Confirm:
        why = ApplyConfirm(change);
        break;
    case Change::Kind::SetKey:
        // The account can be missing on a replay, when the file just read no longer has it.
        if (!AccountWithId(change.id))
            why = Said(QT_TRANSLATE_NOOP("engine", "The key entered is not kept: another program removed "
                                                   "its account meanwhile"));
        else
            ApplyKey(change.id, change.text);
        break;
    case Change::Kind::Add:
        why = ApplyAdd(change.after);
        break;
    case Change::Kind::Remove:
        why = ApplyRemove(change.id);
        break;
    case Change::Kind::Rename:
        why = ApplyRename(change.id, change.text);
        break;
    case Change::Kind::MakeDefault:
        why = ApplyMakeDefault(change.id);
        break;
    case Change::Kind::AddRule:
        why = ApplyAddRule(change.text, change.id, change.domain);
        break;
    case Change::Kind::RemoveRule:
        why = ApplyRemoveRule(change.text);
        break;
    }
    // Refused changes are not remembered. During a replay nothing is added either: Reread is
    // iterating over changes_, and a push_back there would invalidate its iterators and store each
    // change twice.
    if (!why && !reapplying_)
        changes_.push_back(change);
    return why;
}

// Replaces the settings and the default account with what the file holds now, then applies the
// pending changes in the order they were made. Returns the reasons of those that no longer fit.
// When the file cannot be loaded, the state in memory is left as it was and the list is empty.
std::vector<std::string> Core::Reread()
{
    std::vector<std::string> lost;
    // Loaded into separate objects, so a load that fails or throws half-way leaves settings_ and
    // account_ untouched.
    SettingsFile fresh = settings_.Anew();
    Account read;
    try {
        // Not there any more, or not to be trusted now: Save decides what that means.
        if (!fresh.Load(read))
            return lost;
    } catch (const std::exception& e) {
        // What this program holds is all that is known of the file now, and Save writes it whole.
        qWarning("settings: pref.xml was not read again before saving: %s", e.what());
        return lost;
    }
    settings_ = std::move(fresh);
    account_ = std::move(read);
    reapplying_ = true;
    for (const Change& change : changes_)
        if (sys::Problem why = Apply(change))
            lost.push_back(why.Why());
    reapplying_ = false;
    return lost;
}

std::vector<std::string> Core::Save()
{
    // Held until the function returns, so no other holder of the lock can write between the
    // reading and the saving.
    const std::optional<sys::FileLock> lock = settings_.Lock();
    // Read whatever the file's times say: two saves within one tick of the clock, of the same size,
    // can leave the same times and even the same inode.
    std::vector<std::string> lost;
    if (!changes_.empty() && settings_.Exists())
        lost = Reread();
    settings_.Save(account_);
    // Reached only if the write did not throw; after a failed save the changes stay and are
    // replayed by the next one.
    changes_.clear();
    for (const std::string& why : lost)
        qWarning("settings: %s", why.c_str());
    return lost;
}

// Picks up edits made by another program between saves. changes_ is not cleared, so unsaved edits
// are applied on top of the new contents now and once more when Save reads the file.
bool Core::RefreshAccounts()
{
    if (!settings_.ChangedOnDisk())
        return false;
    Reread();
    return true;
}

bool Core::Redirect(const std::optional<std::string>& service, const std::optional<std::string>& server)
{
    // The key was entered for one service at one server; another one never gets it.
    Account& target = using_ ? *using_ : account_;
    // Named on the command line, the service or server is the choice, whatever a rule would say.
    chosenByHand_ = chosenByHand_ || service || server;
    // Naming the service and server the account already has is not a move: this stays false and
    // the login, key and domain are kept.
    bool elsewhere = false;
    if (service && StoredServiceId(*service) != target.service) {
        target.service = StoredServiceId(*service);
        // A server belongs to the service it was set for. Emptying it here also means that a
        // server given along with the new service is compared with "" below.
        target.server.clear();
        elsewhere = true;
    }
    if (server && *server != target.server) {
        target.server = *server;
        elsewhere = true;
    }
    if (elsewhere) {
        target.login.clear();
        target.apiKey.clear();
        target.domain.clear();
        // Tells SendingProblem that the account now has no key from the file, so an unconfirmed
        // one there is no reason to refuse.
        redirected_ = true;
    }
    return elsewhere;
}

// Returns the first obstacle found, from the link itself through the account, service and key to
// the choice, and an empty Refusal when there is none. The order matters: each check relies on the
// ones before it, such as a found account and a known service.
Refusal Core::SendingProblem(const LinkChoice& choice, KeyRule keys, const std::string& link) const
{
    if (services::HasHiddenCharacter(sys::Trim(link))) {
        const std::string problem =
            Said(QT_TRANSLATE_NOOP("engine", "The link holds a character that is not shown (a control "
                                             "character, a direction mark or a zero-width space)"));
        return {Refusal::Kind::Choice, problem, problem + "."};
    }
    const Account* chosen = AccountFor(link, choice);
    if (!chosen) {
        const std::string problem =
            Said(QT_TRANSLATE_NOOP("engine", "No account is called %1"), {sys::Printable(choice.account)});
        return {Refusal::Kind::Settings, problem, problem + "."};
    }
    const Account& account = *chosen;
    const services::Catalog::Entry info = catalog_.Find(account.service);
    // Checked ahead of AccountProblem so that an unknown service gets its own kind, which Load
    // tells apart from faulty settings.
    if (!info)
        return {Refusal::Kind::UnknownService, Shortener::Problem(account, catalog_).Why(),
                Said(QT_TRANSLATE_NOOP("engine",
                                       "pref.xml names the link service \"%1\", which this version does "
                                       "not know. Nothing is sent until a service is chosen in Pref."),
                     {account.service})};
    if (sys::Problem problem = AccountProblem(account, catalog_))
        return {
            Refusal::Kind::Settings, problem.Why(),
            Said(QT_TRANSLATE_NOOP("engine", "The settings cannot be used as they are: %1. Nothing is sent "
                                             "until they are set right in Pref."),
                 {problem.Why()})};
    // A key read from pref.xml for another service or server; a redirected account carries no key.
    if (!redirected_ && account.id == account_.id && settings_.KeyAwaitsConfirmation())
        return {Refusal::Kind::KeyUnconfirmed, settings_.KeptKeyReason(),
                Said(QT_TRANSLATE_NOOP("engine", "The API key in %1 is not used: %2."),
                     {settings_.Path(), settings_.KeptKeyReason()})};
    // Applies only under KeyRule::Require. Shorten asks with SendWithout, so a missing key does
    // not stop a link there.
    if (keys == KeyRule::Require && info->keyRequired && account.apiKey.empty()) {
        const std::string problem =
            Said(QT_TRANSLATE_NOOP("engine", "%1 needs an API key"), {services::ServiceText(info->name)});
        return {Refusal::Kind::KeyMissing, problem,
                Said(QT_TRANSLATE_NOOP("engine", "%1: enter it in Pref."), {problem})};
    }
    if (sys::Problem problem = Shortener::ChoiceProblem(account, choice, catalog_))
        return {Refusal::Kind::Choice, problem.Why(), problem.Why() + "."};
    return {};
}

std::vector<services::Question> Core::Questions() const
{
    return Shortener::Questions(Sender(), catalog_);
}

// Returns the questions still to be put to the user. It also writes to `choice`: with the keyword
// "sale" given, a question that asks for the keyword gets the answer "sale" and is left out of the
// list.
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

HistoryEntry Core::EntryFor(const std::string& link, const LinkChoice& choice, const Account& account) const
{
    // Taken when the request starts: Pref may change the account before the answer is in.
    HistoryEntry made;
    made.longLink = sys::Trim(link);
    made.service = account.ServiceId();
    made.server = account.server;
    made.account = account.id;
    made.keyword = choice.keyword;
    made.title = choice.title;
    // A domain set in the choice wins even when it is an empty string; the account's is used only
    // when none was set.
    made.domain = choice.domain.value_or(account.domain);
    made.tags = choice.tags;
    made.expires = choice.expires;
    return made;
}

// Starts a request and returns at once. False means nothing was started and no callback of
// `delivery` will run, so the caller has to report the refusal itself.
bool Core::Shorten(const std::string& link, const LinkChoice& choice, Delivery delivery)
{
    if (shortener_.Busy() || SendingProblem(choice, KeyRule::SendWithout, link))
        return false;
    std::string ruleDomain;
    // AccountFor cannot return null here: SendingProblem, given the same link and choice, would
    // have refused already.
    const Account& account = *AccountFor(link, choice, &ruleDomain);
    LinkChoice routed = choice;
    // A domain from the matching rule fills a gap only; one chosen for this link stays.
    if (!routed.domain && !ruleDomain.empty())
        routed.domain = ruleDomain;
    // The history entry and the keepHistory setting are captured now, so a change of settings
    // while the request is out does not affect how its result is recorded.
    return shortener_.Start(
        link, account,
        [this, made = EntryFor(link, routed, account), keep = account_.keepHistory,
         delivery = std::move(delivery)](const Result& result) { Record(made, keep, result, delivery); },
        routed);
}

void Core::ShortenNow(const std::string& link, const LinkChoice& choice, const Delivery& delivery)
{
    std::string ruleDomain;
    const Account* chosen = AccountFor(link, choice, &ruleDomain);
    // Only these two obstacles are checked here, and they are thrown as an exception. The
    // remaining ones are left to Shortener::ShortenNow, whose result takes the same way through
    // Record.
    if (!chosen || services::HasHiddenCharacter(sys::Trim(link)))
        throw sys::Exception(SendingProblem(choice, KeyRule::SendWithout, link).reason);
    LinkChoice routed = choice;
    if (!routed.domain && !ruleDomain.empty())
        routed.domain = ruleDomain;
    const Result result = shortener_.ShortenNow(link, *chosen, routed);
    Record(EntryFor(link, routed, *chosen), account_.keepHistory, result, delivery);
}

// `finished` runs last and in each case, whether the entry was written, put in a batch or not kept
// at all.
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
        // A steady clock, so setting the system time does not make a batch look older or younger
        // than it is.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        // Measures from the oldest link in the batch, so later ones do not put off the flush.
        if (batch_.empty())
            batchSince_ = now;
        batch_.push_back(std::move(made));
        // The callback of the latest link stands for the whole batch when it is written.
        batchRecorded_ = delivery.recorded;
        // The age is looked at only when another link arrives; no timer watches it. The last links
        // of a run therefore need an explicit FlushHistory.
        if (batch_.size() >= kBatchLinks || now - batchSince_ >= kBatchAgeMs)
            FlushHistory();
        return;
    }
    const Recorded recorded = Keep([&] { history_.Add(made); });
    if (delivery.recorded)
        delivery.recorded(recorded);
}

// Runs one write to the history and turns an exception into a Recorded with kept false. The
// failure text and the history's notice are each passed on once in the life of this object, so a
// list of 500 links on a full disk does not repeat the message; later failures have an empty
// `failure`.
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
    // Taken out of the member before writing, so batch_ is already empty when the callback runs,
    // and a link that arrives from there starts a new batch.
    std::vector<HistoryEntry> batch = std::move(batch_);
    batch_.clear();
    // Once keeping has stopped, the links still waiting are dropped and no callback is told.
    if (keepingStopped_)
        return;
    const Recorded recorded = Keep([&] { history_.AddAll(batch); });
    if (batchRecorded_)
        batchRecorded_(recorded);
}

void Core::OpenHistoryAhead()
{
    if (!account_.keepHistory)
        return;
    shortener_.WhileNextWaits([this] {
        try {
            history_.OpenNow();
        } catch (const std::exception& e) {
            // Logged at debug level, below the category's default of warnings. If the trouble
            // lasts, the real write meets it and Keep reports it.
            qCDebug(lcHistory, "opening ahead: %s", e.what());
        }
    });
}

} // namespace engine
