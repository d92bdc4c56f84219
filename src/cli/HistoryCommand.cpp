// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

#include "engine/LinkManager.h"
#include "system/Console.h"
#include "system/FileSystem.h"
#include "system/SysUtils.h"
#include "system/Time.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <ctime>
#include <ostream>

namespace cli
{

// history --print [--search TEXT] [--tag TAG]
struct HistoryOptions : CommandOptions {
    // Empty text counts as not given: ParseHistory tests it with empty(), whereas the tag below is
    // an optional and counts as given even when its text is empty.
    std::string search;
    std::optional<std::string> tag; // only the links that carry it, as the history window's tag filter
};

// Declared ahead because RunHistoryCommand, in the unnamed namespace below, calls it before its
// definition.
int RunHistoryPrint(const Options& options, const Environment& environment, std::ostream& out,
                    std::ostream& err);

namespace
{

// Parser of all three "history" rows, so it has to choose the row itself: whichever row it was
// reached through, options.subcommand is set to the one the arguments mean. Returns "" or what is
// wrong.
std::string ParseHistory(const Arguments& arguments, Options& options)
{
    bool print = false;
    // "sync" counts only as the first argument. "history --json sync" goes to the second loop
    // instead, where "sync" is an unknown option.
    if (!arguments.empty() && arguments[0] == "sync") {
        options.subcommand = SubcommandWithId("history sync");
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            std::string error;
            if (std::optional<std::string> account = ValueOf(arguments, i, "--account", error))
                options.account = *account;
            else if (!error.empty())
                return error;
            else if (arguments[i] == "--json")
                options.json = true;
            else
                return UnknownOption(arguments[i]);
        }
        return {};
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Shared by the --search and --tag reads below: the last branch returns it when one of
        // them set it, and otherwise reports the argument as unknown.
        std::string error;
        if (arguments[i] == "--print")
            print = true;
        else if (arguments[i] == "--json")
            options.json = true;
        else if (std::optional<std::string> search = ValueOf(arguments, i, "--search", error))
            options.Own<HistoryOptions>().search = *search;
        else if (std::optional<std::string> tag = ValueOf(arguments, i, "--tag", error))
            options.Own<HistoryOptions>().tag = *tag;
        else
            return error.empty() ? UnknownOption(arguments[i]) : error;
    }
    // Chosen after the loop, so --print may stand anywhere among the arguments.
    options.subcommand = SubcommandWithId(print ? "history --print" : "history");
    // These options shape the printed list and mean nothing to the window: "history --tag news" is
    // refused, "history --tag news --print" is accepted.
    if (!print &&
        (options.json || !options.Own<HistoryOptions>().search.empty() || options.Own<HistoryOptions>().tag))
        return Said(QT_TRANSLATE_NOOP("cli", "--search, --tag and --json go with history --print"));
    return {};
}

// Fits RunHistoryPrint to the Runner signature; the listing reads nothing from the input stream,
// which is dropped here.
int RunHistoryCommand(const Options& options, const Environment& environment, std::istream&,
                      std::ostream& out, std::ostream& err)
{
    return RunHistoryPrint(options, environment, out, err);
}

// One row of `history --print --json`; `account` names the account that made it, "" for none named.
QJsonObject EntryJson(const engine::HistoryEntry& e, const char* when, const std::string& account)
{
    // These four keys are in each object, even with empty text. The ones added below appear only
    // when the entry has something to say, so a reader of the output must expect them to be
    // absent.
    QJsonObject object{{"when", when},
                       {"short", QString::fromStdString(e.shortLink)},
                       {"long", QString::fromStdString(e.longLink)},
                       {"service", QString::fromStdString(e.service)}};
    // Pairs each key with a pointer to the entry's own string, so no text is copied until a value
    // is known to be non-empty.
    for (const auto& [name, value] : {std::pair{"server", &e.server}, std::pair{"keyword", &e.keyword},
                                      std::pair{"title", &e.title}, std::pair{"domain", &e.domain}})
        if (!value->empty())
            object.insert(name, QString::fromStdString(*value));
    if (!e.tags.empty()) {
        QJsonArray tags;
        for (const std::string& tag : e.tags)
            tags.append(QString::fromStdString(tag));
        object.insert("tags", tags);
    }
    // Seconds since the epoch, written in UTC: 86400 becomes "1970-01-02T00:00:00Z". Zero or less
    // means there is no expiry to show.
    if (e.expires > 0)
        object.insert("expires", QDateTime::fromSecsSinceEpoch(e.expires, Qt::UTC).toString(Qt::ISODate));
    // Zero clicks is a real count and is written; only a negative value is left out.
    if (e.clicks >= 0)
        object.insert("clicks", qint64(e.clicks));
    // Written as true or left out, never as false.
    if (e.fromServer)
        object.insert("from_server", true);
    if (!account.empty())
        object.insert("account", QString::fromStdString(account));
    return object;
}

} // namespace

// Searches the history, narrows the result by tag, then prints one line for each entry. Returns 0,
// also for an empty list, and 2 when the search throws.
int RunHistoryPrint(const Options& options, const Environment& environment, std::ostream& out,
                    std::ostream& err)
{
    // Opened straight from its path beside the settings, not through a Core, so a plain listing
    // works without reading the settings.
    engine::History history(engine::History::PathBeside(environment.settingsPath));
    // Listing nothing makes no file.
    if (!sys::Exists(history.Path()))
        return 0;
    std::vector<engine::HistoryEntry> entries;
    try {
        entries = history.Search(options.Own<HistoryOptions>().search, 1000000);
    } catch (const std::exception& e) {
        err << "snipwell: " << e.what() << "\n";
        return 2;
    }
    if (!history.Notice().empty())
        err << "snipwell: " << history.Notice() << "\n";
    if (const std::optional<std::string>& tag = options.Own<HistoryOptions>().tag)
        std::erase_if(entries, [&tag](const engine::HistoryEntry& e) {
            // The whole tag must match, case included: "news" keeps an entry tagged "news" but
            // drops one tagged "News" or "newsletter". Entries without tags are dropped as soon as
            // a tag is asked for.
            return std::find(e.tags.begin(), e.tags.end(), *tag) == e.tags.end();
        });
    // With several accounts each row names the one that made it, the first account's links too (their
    // rows may carry no id: made before there were several).
    std::unique_ptr<engine::Core> core;
    // Account names appear only in the JSON rows, so the settings are read just for those. If
    // ReadCore gives nothing, the rows are still printed, without "account", and the status stays
    // 0.
    if (options.json && !entries.empty())
        core = ReadCore(environment, err);
    // Names the account for one row: by the id kept in the entry first, then by what AccountOf
    // makes of the entry, and "" when neither finds one. With fewer than two accounts there is
    // nothing to tell apart, so it is "" as well.
    const auto maker = [&core](const engine::HistoryEntry& e) -> std::string {
        if (!core || core->Accounts().size() < 2)
            return {};
        const engine::Account* account = core->AccountWithId(e.account);
        if (!account)
            account = core->AccountOf(e);
        return account ? core->NameOf(*account) : std::string();
    };
    for (const engine::HistoryEntry& e : entries) {
        // Room to spare for a four-digit year: "1970-01-01T00:00:00Z" takes 20 characters and the
        // closing null.
        char when[32];
        const std::tm utc = sys::UtcTime(e.when);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
        if (options.json) {
            const QJsonObject object = EntryJson(e, when, maker(e));
            out << JsonText(object) << "\n";
        } else {
            // Three columns parted by tabs, one entry to a line. A raw tab or line feed in a link
            // would upset that layout, so both links pass through DisplayableField.
            out << when << "\t" << sys::DisplayableField(e.shortLink) << "\t"
                << sys::DisplayableField(e.longLink) << "\n";
        }
    }
    return 0;
}

// Returns 0 when the list was merged, 1 when the server's list could not be had, and 2 when the
// settings, the account, its service or the local history stand in the way.
int RunHistorySync(const Options& options, const Environment& environment, std::istream&, std::ostream& out,
                   std::ostream& err)
{
    std::unique_ptr<engine::Core> core = ReadCore(environment, err);
    if (!core || !UseChosenAccount(options, *core, err))
        return 2;
    // A reference into core, used until the end of the listing. The untested dereference relies on
    // UseChosenAccount having accepted the name above.
    const engine::Account& account =
        options.account ? *core->FindAccount(*options.account) : core->GetAccount();
    // Naming the account makes the check below judge the very account that is listed, whether it
    // came from --account or is the default.
    engine::LinkChoice asking;
    asking.account = core->NameOf(account);
    // Asked before any request goes out. A missing key gets a longer message that tells how to
    // enter one, with the reason as its %1; other refusals are shown as they are.
    if (const engine::Refusal refusal = core->SendingProblem(asking, engine::Core::KeyRule::Require)) {
        err << "snipwell: "
            << (refusal.kind == engine::Refusal::Kind::KeyMissing
                    ? Said(QT_TRANSLATE_NOOP(
                               "cli",
                               "%1: enter it in Pref, or set an account up from here: snipwell account "
                               "add NAME --service ID --key-stdin, then snipwell account default NAME"),
                           {refusal.reason})
                    : refusal.reason)
            << "\n";
        return 2;
    }
    const engine::services::Catalog::Entry info = core->Catalog().Find(account.service);
    // Two cases share this message: a service the catalog does not know is shown by its id, and a
    // known one that cannot list is shown by its name.
    if (!info || !info->manage.list) {
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "%1 does not list an account's links"),
                    {info ? std::string(info->name) : account.service})
            << "\n";
        return 2;
    }
    engine::LinkManager manager(core->ApiBase(), {}, core->Catalog(), true);
    std::size_t added = 0;
    std::size_t listed = 0;
    std::string failure;
    // Filled by the last callback and read right after List returns. The callbacks hold references
    // to these locals, so the listing must be over by then.
    engine::LinkManager::Outcome outcome;
    // A big account's list takes its time: someone at a terminal sees it come, page by page.
    const bool showProgress = sys::IsTerminal(sys::Stream::Error);
    // Remembers that an unfinished progress line is on the terminal, so a line feed is written
    // before any message that follows.
    bool progressShown = false;
    manager.List(
        account,
        [&](const std::vector<engine::HistoryEntry>& links, std::int64_t total) {
            // Counts what the server sent, while added counts what Merge reports. A page of 50
            // with 20 added, then one of 30 with none, gives listed 80 and added 20.
            listed += links.size();
            if (showProgress) {
                // The carriage return goes back to the line's start, so each page overwrites the
                // previous count. The total is shown only when it is above zero.
                err << "\r"
                    << (total > 0
                            ? Said(QT_TRANSLATE_NOOP("cli", "Links listed: %1 of %2…"),
                                   {std::to_string(listed), std::to_string(total)})
                            : Said(QT_TRANSLATE_NOOP("cli", "Links listed: %1…"), {std::to_string(listed)}))
                    << std::flush;
                progressShown = true;
            }
            try {
                // The page is const, so a copy takes the account's id. With that id, history
                // --print can later name the account that each row belongs to.
                std::vector<engine::HistoryEntry> own = links;
                for (engine::HistoryEntry& entry : own)
                    entry.account = account.id;
                added += core->GetHistory().Merge(own);
            } catch (const std::exception& e) {
                // The exception is kept as text and not let through List; the callback then
                // returns false instead of true.
                failure = e.what();
                return false;
            }
            return true;
        },
        [&](const engine::LinkManager::Outcome& o) { outcome = o; });
    if (progressShown)
        err << "\n";
    // Tested before outcome, so that trouble with the local history is reported as such and not as
    // a failed listing. Pages merged earlier are not taken back.
    if (!failure.empty()) {
        err << "snipwell: " << failure << "\n";
        return 2;
    }
    if (!outcome.ok) {
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "the links could not be listed: %1"), {outcome.error}) << "\n";
        // The counts cover the pages that came before the failure, so a script can see that part
        // of the list was already merged. The message on err is printed either way.
        if (options.json) {
            QJsonObject object{{"added", qint64(added)},
                               {"listed", qint64(listed)},
                               {"error", QString::fromStdString(outcome.error)},
                               {"error_kind", engine::FailureName(outcome.failure)}};
            out << JsonText(object) << "\n";
        }
        return 1;
    }
    if (options.json)
        out << JsonText(QJsonObject{{"added", qint64(added)}, {"listed", qint64(listed)}}) << "\n";
    else
        out << Said(QT_TRANSLATE_NOOP("cli", "Added %1 of the %2 links on the server; the others were in the "
                                             "history."),
                    {std::to_string(added), std::to_string(listed)})
            << "\n";
    return 0;
}

std::vector<Subcommand> HistoryCommands()
{
    // The ids must match the strings ParseHistory hands to SubcommandWithId. Only the first row
    // belongs to the window module; the other two have a run of their own. The second row has no
    // forms because the first one's "history [--print]" covers it.
    return {
        {.name = "history",
         .id = "history",
         .forms = {"history [--print]"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  history              show the history window (in the running Snipwell when there is one)\n"),
         .parse = ParseHistory,
         .window = WindowRun::History},
        {.name = "history",
         .id = "history --print",
         .forms = {},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  history --print      list the links made, newest first (--search TEXT, --tag TAG, --json)\n"),
         .parse = ParseHistory,
         .run = RunHistoryCommand},
        {.name = "history",
         .id = "history sync",
         .forms = {"history sync [--account NAME] [--json]"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  history sync         bring the account's links from its server into the history (made\n"
             "                       with its web client or elsewhere); counts the clicks of those\n"
             "                       held already (--json: one object with added and listed)\n"),
         .parse = ParseHistory,
         .run = RunHistorySync},
    };
}

} // namespace cli
