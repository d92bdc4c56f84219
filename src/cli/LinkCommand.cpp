// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

#include "engine/LinkManager.h"
#include "system/SysUtils.h"

#include <iostream>
#include <istream>
#include <ostream>
#include <sodium.h>

namespace cli
{

// link edit SHORT [--long URL] ... | link delete SHORT [--yes]
struct LinkOptions : CommandOptions {
    // "edit" or "delete" once ParseLink has succeeded; RunLink takes anything but "delete" as an
    // edit.
    std::string action;
    std::string shortLink;
    // Unset means that the target stays as it is.
    std::optional<std::string> longLink;
    LinkFieldOptions fields;
    bool yes = false;
};

namespace
{

// Gathers options and plain words in one pass and checks them afterwards, so options may stand
// before, between or after "edit SHORT". Returns "" or what is wrong.
std::string ParseLink(const Arguments& arguments, Options& options)
{
    LinkOptions& link = options.Own<LinkOptions>();
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string error;
        // NamedValue is asked only when LinkField did not take the argument. Keyword and title are
        // read by name here but kept in the same fields struct, where RunLink looks for them.
        const bool named =
            LinkField(arguments, i, link.fields, error) || NamedValue(arguments, i,
                                                                      {{"--account", &options.account},
                                                                       {"--long", &link.longLink},
                                                                       {"--keyword", &link.fields.keyword},
                                                                       {"--title", &link.fields.title}},
                                                                      error);
        if (!error.empty())
            return error;
        if (named)
            continue;
        if (a == "--yes")
            link.yes = true;
        else if (a == "--json")
            options.json = true;
        else if (a.rfind("--", 0) == 0)
            return UnknownOption(a);
        else
            rest.push_back(a);
    }
    if (rest.empty() || (rest[0] != "edit" && rest[0] != "delete"))
        return Said(QT_TRANSLATE_NOOP("cli", "link takes edit SHORT or delete SHORT"));
    // Covers too few and too many: "link edit" leaves one word, "link edit a b" leaves three, and
    // both get this message.
    if (rest.size() != 2)
        return Said(QT_TRANSLATE_NOOP("cli", "link %1 takes one short link"), {rest[0]});
    link.action = rest[0];
    link.shortLink = rest[1];
    const LinkFieldOptions& f = link.fields;
    // Asks whether an option was given, not what it holds. Tags need their own flag, since --tag
    // "" is a change that asks for no tags at all.
    const bool changes =
        link.longLink || f.keyword || f.title || f.tagsGiven || f.expires || f.maxVisits || f.password;
    if (link.action == "delete" && changes)
        return Said(QT_TRANSLATE_NOOP("cli", "link delete takes no changes; only --yes"));
    if (link.action == "edit" && link.yes)
        return Said(QT_TRANSLATE_NOOP("cli", "--yes goes with link delete"));
    if (link.action == "edit" && !changes)
        return Said(QT_TRANSLATE_NOOP("cli",
                                      "link edit needs something to change: --long, --keyword, --title, "
                                      "--tag, --expires, --max-visits or --password"));
    return {};
}

// The account a link is asked about through: the one that made it, and no other; nullptr with `why`.
const engine::Account* MakerOf(const Options& options, engine::Core& core, const engine::HistoryEntry& entry,
                               std::string& why)
{
    // On failure AccountOf leaves its reason in why, which the caller prints.
    const engine::Account* maker = core.AccountOf(entry, &why);
    if (!maker)
        return nullptr;
    // --account can confirm the maker but not replace it: naming another account is refused. Names
    // are compared with SameAccountName, not as plain strings.
    if (options.account && !engine::SameAccountName(core.NameOf(*maker), *options.account)) {
        why = Said(QT_TRANSLATE_NOOP("cli", "it was made with the account %1, not %2"),
                   {core.NameOf(*maker), sys::Displayable(*options.account)});
        return nullptr;
    }
    engine::LinkChoice asking;
    asking.account = core.NameOf(*maker);
    if (const engine::Refusal refusal = core.SendingProblem(asking, engine::Core::KeyRule::Require)) {
        why = refusal.reason;
        return nullptr;
    }
    // An empty reason means that nothing stands in the way, so why both decides the result and
    // explains a nullptr.
    why = engine::LinkManager::Problem(entry, *maker, core.Catalog()).Why();
    return why.empty() ? maker : nullptr;
}

} // namespace

// Finds the link in the history, settles its account, asks the server, and only then touches the
// history. Returns 0 when all is done; 1 when the server failed, the question was not answered
// with yes, or the history could not follow; 2 for unusable arguments or settings, a link or
// account that does not fit, or a failure of kind Request.
int RunLink(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
            std::ostream& err)
{
    const LinkOptions& link = options.Own<LinkOptions>();
    std::unique_ptr<engine::Core> core = ReadCore(environment, err);
    if (!core || !UseChosenAccount(options, *core, err))
        return 2;
    engine::History& history = core->GetHistory();
    std::optional<engine::HistoryEntry> entry;
    try {
        // This account only helps to find the entry for the short link. The one the request goes
        // through is settled by MakerOf below.
        const engine::Account* chosen = options.account ? core->FindAccount(*options.account) : nullptr;
        entry = HistoryEntryFor(history, link.shortLink, chosen ? *chosen : core->GetAccount());
    } catch (const std::exception& e) {
        err << "snipwell: " << e.what() << "\n";
        return 2;
    }
    if (!entry) {
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "%1 is not in the history; only links made here or brought with "
                                             "'snipwell history sync' can be changed"),
                    {sys::Displayable(link.shortLink)})
            << "\n";
        return 2;
    }
    std::string why;
    const engine::Account* maker = MakerOf(options, *core, *entry, why);
    if (!maker) {
        err << "snipwell: " << sys::Displayable(entry->shortLink) << ": " << why << "\n";
        return 2;
    }
    // Points into core, which therefore has to stay alive until the request is finished.
    const engine::Account& account = *maker;
    engine::LinkManager manager(core->ApiBase(), {}, core->Catalog(), true);
    engine::LinkManager::Outcome outcome;
    if (link.action == "delete") {
        if (!link.yes) {
            // A question nobody can answer is not asked: input from a pipe or a script ends here,
            // before anything is sent.
            if (!TypedByAPerson(in)) {
                err << UsageError(
                    Said(QT_TRANSLATE_NOOP("cli", "link delete asks first; without a terminal, give --yes")));
                return 2;
            }
            // The question goes to err, leaving out to the result, and is flushed because no line
            // feed ends it.
            err << Said(QT_TRANSLATE_NOOP("cli", "Delete %1 (to %2) on the server? [y/N] "),
                        {sys::DisplayableField(entry->shortLink), sys::DisplayableField(entry->longLink)})
                << std::flush;
            std::string answer;
            bool tooLong = false;
            // Only "y" or "yes" in lower case, with surrounding blanks trimmed, goes on. An empty
            // line, "Y" or the end of the input deletes nothing.
            if (!ReadLine(in, answer, tooLong) || (sys::Trim(answer) != "y" && sys::Trim(answer) != "yes")) {
                err << "snipwell: " << Said(QT_TRANSLATE_NOOP("cli", "nothing was deleted")) << "\n";
                return 1;
            }
        }
        manager.Delete(*entry, account, [&](const engine::LinkManager::Outcome& o) { outcome = o; });
        // The entry is still in the history at this point, so after a refusal the same command can
        // be given again.
        if (!outcome.ok) {
            err << "snipwell: " << sys::Displayable(entry->shortLink) << ": " << outcome.error << "\n";
            return outcome.failure == engine::Failure::Request ? 2 : 1;
        }
        try {
            history.Remove(entry->id);
        } catch (const std::exception& e) {
            err << "snipwell: "
                << Said(QT_TRANSLATE_NOOP("cli", "deleted on the server, but the history still holds it: %1"),
                        {e.what()})
                << "\n";
            return 1;
        }
        const engine::services::Catalog::Entry info = core->Catalog().Find(account.service);
        // Some services keep the link in an archive; the catalog's entry for the service decides
        // which word is true.
        out << Said(info && info->manage.archives ? QT_TRANSLATE_NOOP("cli", "Archived %1")
                                                  : QT_TRANSLATE_NOOP("cli", "Deleted %1"),
                    {sys::Displayable(entry->shortLink)})
            << "\n";
        return 0;
    }
    engine::services::LinkChanges changes;
    changes.longLink = link.longLink;
    changes.keyword = link.fields.keyword;
    changes.title = link.fields.title;
    std::vector<std::string> tags;
    std::optional<std::int64_t> expires;
    std::optional<std::int64_t> maxVisits;
    // Turns the option texts into values before a password is asked for and before anything is
    // sent, so a mistyped value costs neither.
    if (const std::string wrong = LinkFieldsOf(link.fields, tags, expires, maxVisits); !wrong.empty()) {
        err << UsageError(wrong);
        return 2;
    }
    // Set only when --tag was given. Passing the empty list regardless would ask for the tags to
    // be removed in an edit that never mentioned them.
    if (link.fields.tagsGiven)
        changes.tags = tags;
    changes.expires = expires;
    changes.maxVisits = maxVisits;
    if (link.fields.password) {
        // --password is only a switch: the password itself is read from the input, so it does not
        // show among the program's arguments.
        changes.password = ReadPassword(in, err);
        if (!changes.password) {
            err << "snipwell: " << Said(QT_TRANSLATE_NOOP("cli", "no password was given")) << "\n";
            return 2;
        }
    }
    engine::HistoryEntry changed;
    manager.Edit(*entry, account, changes,
                 [&](const engine::LinkManager::Outcome& o, const engine::HistoryEntry& c) {
                     // Both arguments are references belonging to the call, so they are copied out
                     // for use after Edit returns.
                     outcome = o;
                     changed = c;
                 });
    // Comes before the outcome is looked at, so the buffer is overwritten on the failing paths
    // too. sodium_memzero is used because a compiler may drop a plain memset of memory that is not
    // read again.
    if (changes.password)
        sodium_memzero(changes.password->data(), changes.password->size());
    if (!outcome.ok) {
        // As the server has it: nothing of the refused change reaches the history.
        err << "snipwell: " << sys::Displayable(entry->shortLink) << ": " << outcome.error << "\n";
        return outcome.failure == engine::Failure::Request ? 2 : 1;
    }
    try {
        // Stored under the old entry's id, since the short link itself may have changed with
        // --keyword.
        history.Update(entry->id, changed);
    } catch (const std::exception& e) {
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "changed on the server, but the history could not keep it: %1"),
                    {e.what()})
            << "\n";
        return 1;
    }
    // Prints the link as it is after the change, which can differ from the one typed.
    out << sys::Displayable(changed.shortLink) << "\n";
    return 0;
}

std::vector<Subcommand> LinkCommands()
{
    // One row serves both actions, and ParseLink tells them apart. A new edit option has to be
    // added to the form, to the help text and to the test for changes in ParseLink, or an edit
    // with that option alone is refused as empty.
    return {
        {.name = "link",
         .id = "link",
         .forms = {"link edit SHORT [--account NAME] [--long URL] [--keyword K] [--title T] [--tag T]... "
                   "[--expires WHEN] "
                   "[--max-visits N] [--password]",
                   "link delete SHORT [--account NAME] [--yes]"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  link edit SHORT      change a link of the history on its server, with the account that\n"
             "                       made it: --long URL, --keyword K, --title T, --tag T (again for\n"
             "                       more; --tag \"\" removes them), --expires WHEN (never removes it),\n"
             "                       --max-visits N (0 removes it), --password; as far as the service goes\n"
             "  link delete SHORT    delete it on its server (Bitly archives it) and from the history;\n"
             "                       asks first, or --yes\n"),
         .parse = ParseLink,
         .run = RunLink},
    };
}

} // namespace cli
