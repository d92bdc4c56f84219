// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/Accounts.h"
#include "engine/CustomServices.h"
#include "engine/History.h"
#include "engine/Settings.h"
#include "engine/Shortener.h"
#include "system/DataProtection.h"
#include "system/HttpClient.h"
#include "system/Problem.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine
{

// Something the user must be told, in words ready to show; how is the front's business (a box, a
// balloon, a line on stderr).
struct Notice {
    enum class Severity { Information, Warning, Error };
    Severity severity = Severity::Information;
    std::string text;
};

// Why nothing may be sent, as one decision for every front: the kind says what the user must do,
// `reason` is the bare cause, `text` the sentence the window shows.
struct Refusal {
    enum class Kind {
        None,
        UnknownService, // the account names a service this version does not know
        Settings,       // a credential or server that Pref would refuse (AccountProblem)
        KeyUnconfirmed, // the kept key awaits the user's confirmation of the service and server
        KeyMissing,     // the service needs a key and has none (refused only where the front asks)
        Choice,         // the keyword, title or domain cannot go to this service
    };
    Kind kind = Kind::None;
    std::string reason;
    std::string text;
    explicit operator bool() const { return kind != Kind::None; }
};

// The one engine under the window, the tray, the shortcut and the command line: it owns the account
// and its settings file, the imported definitions, the history and the shortener. It decides whether a
// request may be sent, sends it, and records what was made; it shows nothing and returns what the user
// must be told. Widget-free: a QCoreApplication's event loop is enough.
class Core
{
public:
    struct Environment {
        std::string settingsPath;          // pref.xml; "" locates it for the running executable
        bool settingsInUserConfig = false; // SettingsFile::Locate's answer for settingsPath
        std::string settingsDefaultsFrom;  // read while settingsPath does not exist
        sys::DataProtection::Config protection;
        std::string apiBase; // "" for the build's SNIPWELL_API_BASE
        sys::HttpClient::Limits httpLimits;
    };
    // Whether a service that needs a key may still be sent a request without one: the window sends
    // it as it is (the service's own refusal tells the user), the command line refuses beforehand.
    enum class KeyRule { SendWithout, Require };

    explicit Core(Environment environment);
    ~Core();
    // What it was made with, the settings' path located: another core on the same settings (the bulk
    // window's, which sends beside this one) is made from it.
    const Environment& GetEnvironment() const { return environment_; }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // The build's SNIPWELL_API_BASE.
    static std::string DefaultApiBase();
    // The environment for a program whose executable is in `executableDir` (SettingsFile::Locate).
    static Environment Located(const std::string& executableDir);

    // Makes the imported definitions known, then reads pref.xml; what the user must be told about it
    // (a file not trusted, a service not known, settings that cannot be used, a key that cannot be
    // opened). Throws where the file cannot be read, with what was read before the failure kept.
    std::vector<Notice> Load();

    const Account& GetAccount() const { return account_; }
    // Pref's OK: the account as Pref left it, `keyEntered` when the key box was edited. The key kept
    // sealed is forgotten where it no longer applies (another service, a key entered), and the key is
    // confirmed for the service and server as they are now. Nothing is saved yet (Save). What changed
    // is what `updated` holds unlike `shown`, the account as Pref showed it (the default account as it
    // is now, when not given): only that is applied, to the account Pref showed.
    void Confirm(Account updated, bool keyEntered);
    void Confirm(const Account& shown, Account updated, bool keyEntered);
    // Writes pref.xml, holding its lock (SettingsFile::Lock) from the read to the write: the file is read
    // again as it is now, and what this program changed since it last read or wrote the file (Confirm
    // and the account and rule changes below) is applied to that, so that nothing another program kept
    // meanwhile is written over. What could no longer be applied (an account added here under a name
    // another program took meanwhile, a change to an account it removed) is left out, and said in the
    // texts returned. Throws when the file cannot be written.
    std::vector<std::string> Save();
    // Takes the accounts and rules as pref.xml holds them now, when another program (the command line)
    // changed the file since, with this program's changes not saved yet applied to them again. A
    // long-lived front calls it before it shows or uses them; pointers to the other accounts are stale
    // after it. True when the file was read again.
    bool RefreshAccounts();
    // The command line's --service and --server: a service or server other than pref.xml's never gets
    // pref.xml's login, key or domain. True when the account was redirected so. Either one named sends
    // every link with that account, whatever the rules say.
    bool Redirect(const std::optional<std::string>& service, const std::optional<std::string>& server);

    // The user's accounts: the default one (GetAccount) first, then the others in the order kept.
    std::vector<const Account*> Accounts() const;
    const std::vector<AccountRule>& Rules() const { return settings_.Rules(); }
    // What the user sees `account` as (its name, or its service's for an unnamed one).
    std::string NameOf(const Account& account) const { return DisplayName(account, catalog_); }
    // The account the user calls `name` (case and blanks aside), or nullptr.
    const Account* FindAccount(const std::string& name) const;
    // The name of another account that `name` would be taken for on screen (LookAlike), or "".
    std::string LookAlikeAccount(const std::string& name) const;
    // Changes to the list, each checked first: "" when done (kept by the next Save), else why not, and
    // nothing changed. An added account gets a new id, and must have a name no other account has, a
    // known service and settings Pref would take. The default account cannot be removed (another is
    // made the default first); rules that name a removed account go with it. A rename keeps the
    // account's id, so its links and rules stay its own. A default chosen takes over the window's
    // settings (shortcut, fields row, history, notices, language) from the one before.
    sys::Problem AddAccount(Account account);
    sys::Problem AccountAddProblem(const Account& account) const;
    // A key entered for the account with `id` (an empty one too), replacing whatever was kept for it.
    void SetKey(const std::string& id, const std::string& key);
    sys::Problem RemoveAccount(const std::string& name);
    sys::Problem RenameAccount(const std::string& from, const std::string& to);
    sys::Problem MakeDefault(const std::string& name);
    // Rules, checked as RulePatternProblem and for an account that exists; a host has one rule at most.
    sys::Problem AddRule(const std::string& host, const std::string& accountName,
                         const std::string& domain = {});
    sys::Problem RemoveRule(const std::string& host);
    // Sends with the account called `name` from here on, whatever the rules say (the command line's
    // --account); false when there is none. Nothing is saved.
    bool Use(const std::string& name);
    // The account a link is shortened with: the one `choice` names; else, unless Use or Redirect chose
    // one, the first rule whose host matches the link's (its domain into `ruleDomain`); else the
    // default. nullptr when `choice` names no account there is.
    const Account* AccountFor(const std::string& link, const LinkChoice& choice,
                              std::string* ruleDomain = nullptr) const;
    // The account with `id` (Account::id; "" is the one pref.xml held before there were several), or
    // nullptr.
    const Account* AccountWithId(const std::string& id) const;
    // The rule AccountFor takes for `link` when no account is chosen, or nullptr.
    const AccountRule* RuleFor(const std::string& link) const;
    // The account that made `entry` and is asked about it (edit, delete, clicks): the one with its id,
    // while it still sends to the service and server the link is on; for an older link, the account
    // that does, the default first. nullptr, with `why` in words, when there is none.
    const Account* AccountOf(const HistoryEntry& entry, std::string* why = nullptr) const;

    // Why nothing may be sent with the account that `link` and `choice` come to (AccountFor; the
    // default for no link) as it is, or no refusal.
    Refusal SendingProblem(const LinkChoice& choice = {}, KeyRule keys = KeyRule::SendWithout,
                           const std::string& link = {}) const;
    // What the chosen imported definition asks before each request (none for the other services).
    std::vector<services::Question> Questions() const;
    // `choice` with every question that asks for a keyword answered by its keyword, unless answered.
    std::vector<services::Question> Unanswered(LinkChoice& choice) const;

    // What the history made of a link: whether it was kept, and what the user must be told, each the
    // first time only in the core's life: the history's own notice (a file moved aside) and why it
    // could not keep a link (a full disk must not bury the links in messages).
    struct Recorded {
        bool kept = false;
        std::string notice;
        std::string failure;
    };
    // The short link reaches the user through `deliver` first; only then is the history written, and
    // `recorded` told (not for a link that was not made, nor while the history is off).
    // `finished` is told last, whatever came of the request, once all of it is over.
    struct Delivery {
        std::function<void(const Result&)> deliver;
        std::function<void(const Recorded&)> recorded{};
        std::function<void()> finished{};
    };
    // Starts one request for the trimmed `link` and returns at once; false, sending nothing, while
    // one runs or when SendingProblem refuses (the caller checks that first to tell why). Closing the
    // front drops the request with Abort(): nothing is delivered then.
    bool Shorten(const std::string& link, const LinkChoice& choice, Delivery delivery);
    // The same, waited for here (a command line's bulk run); throws as Shortener::ShortenNow does.
    void ShortenNow(const std::string& link, const LinkChoice& choice, const Delivery& delivery);
    bool Busy() const { return shortener_.Busy(); }
    void Abort() { shortener_.Abort(); }
    // Links made from now on are not kept (the command line stops after a failure it told).
    void StopKeeping() { keepingStopped_ = true; }
    // For a bulk run: the links ShortenNow makes are kept a batch at a time, in one transaction each,
    // written when kBatchLinks are waiting, when the oldest has waited kBatchAgeMs, and at
    // FlushHistory (which the caller runs before it waits for more input, and at its end). A process
    // killed meanwhile loses the links not written yet, and only those. `recorded` is told per batch.
    static constexpr std::size_t kBatchLinks = 256;
    static constexpr std::int64_t kBatchAgeMs = 200;
    void BatchHistory()
    {
        batching_ = true;
        history_.LeaveLogAtClose();
    }
    void FlushHistory();
    // For a run that keeps the links it makes (the command line): opens the history while the first
    // request waits for its answer, so that loading SQLite, checking the file and reading its log
    // take none of the run's time. An open that failed is tried again at the first write, which tells
    // why; without a request the history opens at its first use as before.
    void OpenHistoryAhead();

    // The built-in services and the imported ones (as of the last Load).
    const services::Catalog& Catalog() const { return catalog_; }
    services::Catalog& Catalog() { return catalog_; }
    SettingsFile& Settings() { return settings_; }
    const SettingsFile& Settings() const { return settings_; }
    History& GetHistory() { return history_; }
    CustomServices& Customs() { return customs_; }
    Shortener& GetShortener() { return shortener_; }
    const Shortener& GetShortener() const { return shortener_; }
    const std::string& ApiBase() const { return shortener_.ApiBase(); }

private:
    // A change to the accounts or rules, as it is applied once when made and again at Save onto the
    // file as it is then: accounts by id, so that a rename elsewhere does not lose it.
    struct Change {
        enum class Kind { Confirm, SetKey, Add, Remove, Rename, MakeDefault, AddRule, RemoveRule };
        Kind kind = Kind::Confirm;
        std::string id; // the account it is about
        Account before; // Confirm: as Pref showed it
        Account after;  // Confirm: as Pref left it; Add: the account added, its id given
        bool keyEntered = false;
        std::string text;   // SetKey: the key; Rename: the new name; AddRule and RemoveRule: the host
        std::string domain; // AddRule
        Change() = default;
        Change(const Change&) = default;
        Change& operator=(const Change&) = default;
        ~Change();
    };
    // Applies `change` and, unless it is being applied again, keeps it for the next Save: "" when
    // applied, else why not, and nothing changed.
    sys::Problem Apply(const Change& change);
    // Apply of a change of `kind` to the account the user calls `name`, or why there is none.
    sys::Problem ApplyToNamed(const std::string& name, Change::Kind kind);
    sys::Problem ApplyConfirm(const Change& change);
    sys::Problem ApplyAdd(const Account& account);
    sys::Problem ApplyRemove(const std::string& id);
    sys::Problem ApplyRename(const std::string& id, const std::string& name);
    sys::Problem ApplyMakeDefault(const std::string& id);
    sys::Problem ApplyAddRule(const std::string& host, const std::string& id, const std::string& domain);
    sys::Problem ApplyRemoveRule(const std::string& host);
    void ApplyKey(const std::string& id, const std::string& key);
    // Reads pref.xml anew and applies the changes kept since; the texts of those that no longer apply.
    // What this program holds stays as it is where the file cannot be read now.
    std::vector<std::string> Reread();

    void Record(HistoryEntry made, bool keep, const Result& result, const Delivery& delivery);
    void Deliver(HistoryEntry made, bool keep, const Result& result, const Delivery& delivery);
    // Runs `write` on the history and says what came of it, each notice and failure the first time only.
    Recorded Keep(const std::function<void()>& write);
    HistoryEntry EntryFor(const std::string& link, const LinkChoice& choice, const Account& account) const;
    // The account that sends now, when no choice or rule names one (Use, Redirect).
    const Account& Sender() const { return using_ ? *using_ : account_; }
    Account* FindOther(const std::string& name);

    services::Catalog catalog_;
    SettingsFile settings_;
    CustomServices customs_;
    History history_;
    Shortener shortener_;
    Account account_;
    std::optional<Account> using_;
    bool redirected_ = false;
    bool chosenByHand_ = false; // a service or server named (Redirect), the same as the account's or not
    bool keepingStopped_ = false;
    bool historyNoticeTold_ = false;
    bool historyFailureTold_ = false;
    bool batching_ = false;
    std::vector<HistoryEntry> batch_;
    std::function<void(const Recorded&)> batchRecorded_;
    std::int64_t batchSince_ = 0; // ms on the steady clock when the oldest waiting link was made
    std::vector<Change> changes_; // made since pref.xml was last read or written, in order
    bool reapplying_ = false;
    Environment environment_;
};

} // namespace engine
