// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

#include "engine/services/LinkService.h"
#include "system/Console.h"
#include "system/SysUtils.h"

#include <iostream>
#include <istream>
#include <ostream>
#include <sodium.h>
#include <tuple>

namespace cli
{

// shorten [LINK...]
struct ShortenOptions : CommandOptions {
    // This and --server stay unset when not given; a set value redirects the run and switches off
    // the routing by rules, as --account does.
    std::optional<std::string> service;
    std::optional<std::string> server;
    std::optional<std::string> domain;
    LinkFieldOptions fields;
    // Empty means that the links are read from standard input.
    std::vector<std::string> links;
    // --set NAME=VALUE: answers to an imported definition's questions
    std::map<std::string, std::string> answers;
};

// RunShortenCommand in the table forwards to this one, which is defined after the unnamed
// namespace and uses the helpers in it.
int RunShorten(const Options& all, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err);

namespace
{

// Takes both "--set NAME=VALUE" and "--set=NAME=VALUE". The index is a reference because the first
// form uses up two arguments, and the caller's loop must go on after the second.
std::string ParseSet(const Arguments& arguments, std::size_t& i, ShortenOptions& options)
{
    const std::string& argument = arguments[i];
    // The prefix "--set=" is 6 characters long, so "--set=City=Rome" leaves "City=Rome". A bare
    // "--set" has 5 and skips substr, which would throw for a position past the end.
    std::string pair = argument.size() > 5 ? argument.substr(6) : std::string();
    if (argument == "--set") {
        if (i + 1 >= arguments.size())
            return Said(QT_TRANSLATE_NOOP("cli", "--set needs NAME=VALUE"));
        pair = arguments[++i];
    }
    // Split at the first '=', so a value may hold more of them: "q=a=b" answers q with "a=b". "q="
    // is an empty answer, while "=x" has no name and is refused.
    const auto equals = pair.find('=');
    if (equals == std::string::npos || equals == 0)
        return Said(QT_TRANSLATE_NOOP("cli", "--set needs NAME=VALUE: %1"), {pair});
    // Given twice for one name, the last answer stands.
    options.answers[pair.substr(0, equals)] = pair.substr(equals + 1);
    return {};
}

std::string ParseShorten(const Arguments& arguments, Options& all)
{
    ShortenOptions& options = all.Own<ShortenOptions>();
    // Set by the first "--"; every argument after it is a link, whatever it starts with, even a
    // second "--".
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string error;
        // An empty argument is stored as a link too; Sendable refuses it later, so it shows up as
        // a failure instead of vanishing.
        if (optionsEnded || argument.empty() || argument[0] != '-')
            options.links.push_back(argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "--json")
            all.json = true;
        else if (argument == "--set" || argument.rfind("--set=", 0) == 0)
            error = ParseSet(arguments, i, options);
        else if (!LinkField(arguments, i, options.fields, error) &&
                 !NamedValue(arguments, i,
                             {{"--account", &all.account},
                              {"--service", &options.service},
                              {"--server", &options.server},
                              {"--keyword", &options.fields.keyword},
                              {"--title", &options.fields.title},
                              {"--domain", &options.domain}},
                             error) &&
                 error.empty())
            return UnknownOption(argument);
        // A known option with a bad or missing value leaves its reason in error and is told here.
        // "Unknown option" is for what neither LinkField nor NamedValue took without giving a
        // reason.
        if (!error.empty())
            return error;
    }
    return {};
}

std::string ParseBulk(const Arguments& arguments, Options& options)
{
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // Lets a file whose name starts with a dash be opened: "bulk -- -list.txt".
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && !argument.empty() && argument[0] == '-')
            return UnknownOption(argument);
        // An empty windowText stands for "no file yet", so an empty FILE is refused: it could not
        // be told from none, and a second name would slip in after it.
        if (!options.windowText.empty() || argument.empty())
            return Said(QT_TRANSLATE_NOOP("cli", "bulk takes one FILE at most: %1"), {argument});
        options.windowText = argument;
    }
    return {};
}

std::string ParseShortenClipboard(const Arguments& arguments, Options&)
{
    return arguments.empty()
               ? std::string()
               : Said(QT_TRANSLATE_NOOP("cli", "shorten-clipboard takes no argument: %1"), {arguments[0]});
}

// The service ids --service takes, as the catalog lists the built-in ones.
std::string ServiceIds()
{
    std::string ids;
    // The separator goes before every id but the first, giving "a, b, c". The result fills %1 in
    // the help of shorten.
    for (const engine::services::Catalog::Entry& entry : engine::services::BuiltInCatalog().All())
        ids += (ids.empty() ? "" : ", ") + entry->id;
    return ids;
}

// The engine for a run, redirected where the options say, with an account usable for requests; or
// nullptr with the reason on `err`.
std::unique_ptr<engine::Core> ShortenCore(const Options& all, const Environment& environment,
                                          std::ostream& err)
{
    const ShortenOptions& options = all.Own<ShortenOptions>();
    // What ReadCore has already printed, so that the same refusal is not printed a second time
    // below.
    std::vector<std::string> told;
    std::unique_ptr<engine::Core> core = ReadCore(environment, err, &told);
    if (!core || !UseChosenAccount(all, *core, err))
        return nullptr;
    // Where rules route links to other accounts, each link is checked as it comes.
    if (!all.account && !options.service && !options.server && !core->Rules().empty())
        return core;
    // True when the options moved the run to another service or server. This follows
    // UseChosenAccount, so --service and --server apply on top of the account chosen by --account.
    const bool elsewhere = core->Redirect(options.service, options.server);
    using Kind = engine::Refusal::Kind;
    // Asked with an empty choice, as title, tags and password are not read yet: this is about the
    // account alone. RunShorten asks again once the choice is filled.
    const engine::Refusal refusal = core->SendingProblem({}, engine::Core::KeyRule::Require);
    if (!refusal)
        return core;
    // After a redirect the refusal concerns the new place, so it is told even if ReadCore printed
    // something alike.
    if (!elsewhere && SaidAlready(told, refusal))
        return nullptr;
    err << "snipwell: ";
    // The order of the cases matters: with a redirect, a missing key is one for the new service,
    // and talk of the kept key in pref.xml, which belongs to the old one, would mislead. So
    // "elsewhere" is tested before HasKeptKey.
    if (refusal.kind == Kind::KeyUnconfirmed)
        err << Said(QT_TRANSLATE_NOOP("cli", "the API key in %1 is not used: %2"),
                    {environment.settingsPath, refusal.reason});
    else if (refusal.kind == Kind::KeyMissing && elsewhere)
        err << Said(QT_TRANSLATE_NOOP("cli", "%1: enter it in Pref for this service and server"),
                    {refusal.reason});
    else if (refusal.kind == Kind::KeyMissing && core->Settings().HasKeptKey())
        err << Said(QT_TRANSLATE_NOOP("cli", "%1: enter it in Pref (the one in %2 cannot be opened now: %3)"),
                    {refusal.reason, environment.settingsPath, core->Settings().KeptKeyReason()});
    else if (refusal.kind == Kind::KeyMissing)
        err << Said(
            QT_TRANSLATE_NOOP("cli", "%1: enter it in Pref, or set an account up from here: snipwell account "
                                     "add NAME --service ID --key-stdin, then snipwell account default NAME"),
            {refusal.reason});
    else
        err << refusal.reason;
    err << "\n";
    return nullptr;
}

// The links of a run: the arguments, or standard input a line at a time, so that the first is sent
// before the input ends; a line too long to be a link is refused without being kept whole.
class LinkSource
{
public:
    // Nothing is copied: the list, the stream and the core must outlive this object.
    LinkSource(const std::vector<std::string>& links, std::istream& in, engine::Core& core)
        : links_(links), in_(in), core_(core)
    {
    }

    // Gives the next link, or false when there are no more. With tooLong set, link holds just the
    // start of the line, enough for a message. If links came as arguments, standard input is not
    // touched here.
    bool Next(std::string& link, bool& tooLong)
    {
        tooLong = false;
        if (!links_.empty()) {
            if (next_ == links_.size())
                return false;
            // Handed on as typed, without trimming or skipping, unlike the lines of standard
            // input, where blank ones are passed over.
            link = links_[next_++];
            return true;
        }
        // Goes round again only for blank lines. The history is flushed when three things hold:
        // the stream is the real standard input, its buffer is empty, and no input is waiting. A
        // long list piped in at once is therefore not interrupted by a write for each link.
        for (;;) {
            // The links made so far reach the history before this run waits for more input.
            if (in_.rdbuf() == std::cin.rdbuf() && in_.rdbuf()->in_avail() <= 0 && !sys::InputWaiting())
                core_.FlushHistory();
            if (!ReadLine(in_, link, tooLong))
                return false;
            // Returned before trimming, so that Sendable can tell the user and count it as a
            // failure.
            if (tooLong)
                return true;
            if (link = sys::Trim(link); !link.empty())
                return true;
        }
    }

private:
    const std::vector<std::string>& links_;
    std::istream& in_;
    engine::Core& core_;
    // Index of the next argument to hand out; equal to the size of the list when all are used.
    std::size_t next_ = 0;
};

// What goes with every link of the run: keyword, title, domain, answers, the link fields and the
// password (the first line of standard input, before the links). 0, or 2 with the reason on `err`.
int ChoiceFor(const ShortenOptions& options, engine::Core& core, std::istream& in, std::ostream& err,
              engine::LinkChoice& choice)
{
    // Assigns the whole choice, so fields not named here go back to their defaults. The password
    // member stays the same object, so the reference RunShorten holds for wiping it remains valid.
    choice = {.keyword = options.fields.keyword.value_or(""),
              .title = options.fields.title.value_or(""),
              .domain = options.domain,
              .answers = options.answers};
    std::optional<std::int64_t> expires;
    std::optional<std::int64_t> maxVisits;
    // The tags go straight into the choice; the two numbers come back as optionals and are copied
    // below.
    if (const std::string why = LinkFieldsOf(options.fields, choice.tags, expires, maxVisits); !why.empty()) {
        err << UsageError(why);
        return 2;
    }
    // From here on "not given" and 0 are the same for both numbers.
    choice.expires = expires.value_or(0);
    choice.maxVisits = maxVisits.value_or(0);
    if (options.fields.password) {
        std::optional<std::string> password = ReadPassword(in, err);
        if (!password) {
            err << "snipwell: " << Said(QT_TRANSLATE_NOOP("cli", "no password was given")) << "\n";
            return 2;
        }
        choice.password = std::move(*password);
    }
    // An imported definition's questions: each answered with --set (or --keyword, as the window's
    // keyword box answers it), or nothing is sent.
    const engine::services::Catalog::Entry info = core.Catalog().Find(core.GetAccount().service);
    // Left at its first round, so a run names one unanswered question and ends with 2. With
    // several open, the user learns of the next one on the next try. If all are answered, the body
    // is skipped.
    for (const engine::services::Question& q : core.Unanswered(choice)) {
        err << "snipwell: "
            << (q.options.empty()
                    ? Said(QT_TRANSLATE_NOOP("cli", "%1 asks \"%2\"; answer it with --set \"%2=...\""),
                           {info->name, q.name})
                    : Said(QT_TRANSLATE_NOOP("cli",
                                             "%1 asks \"%2\" (one of: %3); answer it with --set \"%2=...\""),
                           {info->name, q.name, Join(q.options)}))
            << "\n";
        return 2;
    }
    return 0;
}

// What a run prints of each link, and its exit status.
class ShortenReport
{
public:
    // Keeps references to the core, the choice and both streams, which must outlive the report.
    ShortenReport(engine::Core& core, const engine::LinkChoice& choice, bool json, std::ostream& out,
                  std::ostream& err)
        : core_(core), choice_(choice), json_(json), out_(out), err_(err)
    {
    }

    // The callbacks capture this, so the report must stay alive and in place as long as the
    // delivery is used. One delivery serves all links of the run.
    engine::Core::Delivery Delivery()
    {
        engine::Core::Delivery delivery;
        delivery.deliver = [this](const engine::Result& result) { Delivered(result); };
        delivery.recorded = [this](const engine::Core::Recorded& recorded) { Recorded(recorded); };
        return delivery;
    }

    // Whether `link` may be sent; a line that is not one is told and counts as a failure.
    bool Sendable(const std::string& link, bool tooLong)
    {
        // Remembered before any check, because Delivered prints this link with the result. Call
        // Sendable for a link right before ShortenNow, or the outcome is shown against the wrong
        // one.
        link_ = link;
        // Comes before the other checks, since link is then only part of a line and must not be
        // judged as a link. Both outputs show its first 80 bytes at most.
        if (tooLong) {
            const std::string start = sys::Displayable(link.substr(0, 80));
            err_ << "snipwell: "
                 << Said(QT_TRANSLATE_NOOP("cli",
                                           "a line of more than %1 KiB is not a link, and is not sent: %2…"),
                         {std::to_string(kMaxLineBytes / 1024), start})
                 << "\n";
            if (json_)
                out_ << JsonLine(start, "error",
                                 Said(QT_TRANSLATE_NOOP("cli", "the line is too long to be a link")),
                                 "request")
                     << "\n";
            status_ = 1;
            return false;
        }
        // The tray's rule: an empty line of arguments, a sentence or another scheme is nobody's link,
        // and a service would only make a short link to nowhere of it.
        if (!engine::services::IsOneLink(link)) {
            // The message is cut at 200 bytes, while the JSON line carries the whole text, so a
            // script can match it with its input.
            const std::string shown = sys::Displayable(link.substr(0, 200));
            err_ << "snipwell: "
                 << Said(QT_TRANSLATE_NOOP("cli", "\"%1\" is not one web link, and is not sent"), {shown})
                 << "\n";
            if (json_)
                out_ << JsonLine(link, "error", Said(QT_TRANSLATE_NOOP("cli", "not one web link")), "request")
                     << "\n";
            status_ = 1;
            return false;
        }
        // Each link goes through the account that a rule or --account chose for it.
        const engine::Account* account = core_.AccountFor(link, choice_);
        // Empty when no account was found or when there is just one, as naming it would then tell
        // nothing.
        account_ = account && core_.Accounts().size() > 1 ? core_.NameOf(*account) : std::string();
        // Asked per link, since a rule may pick an account that cannot send while others can. A
        // refusal drops this link alone; the run goes on to the next.
        if (const engine::Refusal refusal =
                core_.SendingProblem(choice_, engine::Core::KeyRule::Require, link)) {
            err_ << "snipwell: " << sys::Displayable(link) << ": " << refusal.reason << "\n";
            if (json_)
                out_ << JsonLine(link, "error", refusal.reason, "settings", account_) << "\n";
            status_ = 1;
            return false;
        }
        return true;
    }

    // Stays 0 until a link fails and is not reset by later successes: of three links with the
    // second refused, the other two are still made and this gives 1.
    int Status() const { return status_; }

private:
    void Delivered(const engine::Result& result)
    {
        // Noted for Recorded, whose message says up to which short link the run had come when the
        // history failed.
        made_ = result.shortLink;
        // Success needs both: an answer that is Ok but holds no short link falls through, is
        // reported as a failure and gets "no_link" as its error kind.
        if (result.Ok() && !result.shortLink.empty()) {
            out_ << (json_ ? JsonLine(link_, "short", result.shortLink, nullptr, account_) : result.shortLink)
                 << "\n";
            // Before the history is written: the link is the user's whatever becomes of the file.
            out_.flush();
            // A remark on a link that was made; it goes to err and leaves the status at what it
            // was.
            if (!result.message.empty())
                err_ << "snipwell: " << sys::Displayable(link_) << ": " << result.message << "\n";
            return;
        }
        // One line a failure: the general text, then its cause.
        std::string message = result.Ok()
                                  ? Said(QT_TRANSLATE_NOOP("cli", "the service returned no short link"))
                                  : result.message;
        // For this kind the result's own message is replaced by the general sentence with the
        // detail behind it: a detail of "timed out" gives the sentence followed by "(timed out)".
        if (result.kind == engine::Result::Kind::Failed && !result.detail.empty())
            message = engine::GeneralFailure() + " (" + result.detail + ")";
        err_ << "snipwell: " << sys::Displayable(link_) << ": " << message << "\n";
        if (json_)
            out_ << JsonLine(link_, "error", message,
                             result.Ok() ? "no_link" : engine::FailureName(result.failure), account_)
                 << "\n";
        status_ = 1;
    }

    // Neither a notice nor a failure of the history changes status_: the exit status speaks for
    // the links, which have been made all the same.
    void Recorded(const engine::Core::Recorded& recorded)
    {
        if (!recorded.notice.empty())
            err_ << "snipwell: " << recorded.notice << "\n";
        if (!recorded.failure.empty()) {
            // Said once: a full disk must not bury the links in as many messages.
            core_.StopKeeping();
            err_ << "snipwell: "
                 << Said(QT_TRANSLATE_NOOP(
                             "cli",
                             "the history could not keep the links made up to %1: %2; the links of this "
                             "run are not kept"),
                         {made_, recorded.failure})
                 << "\n";
        }
    }

    engine::Core& core_;
    const engine::LinkChoice& choice_;
    std::string account_; // the name of the link's account, where there are several
    bool json_;
    std::ostream& out_;
    std::ostream& err_;
    // Set by Sendable, read by Delivered.
    std::string link_;
    std::string made_;
    int status_ = 0;
};

int RunShortenCommand(const Options& options, const Environment& environment, std::istream& in,
                      std::ostream& out, std::ostream& err)
{
    return RunShorten(options, environment, in, out, err);
}

} // namespace

// Returns 0 when every link was made, 1 when at least one failed, and 2 when the run stops before
// sending anything. All the returns of 2 stand before the first ShortenNow; a new check that gives
// 2 belongs there too.
int RunShorten(const Options& all, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err)
{
    const ShortenOptions& options = all.Own<ShortenOptions>();
    std::unique_ptr<engine::Core> core = ShortenCore(all, environment, err);
    if (!core)
        return 2;
    // The history opens while the first request waits for its answer.
    core->BatchHistory();
    core->OpenHistoryAhead();
    engine::LinkChoice choice;
    // Clears the password on each way out, including an exception passing through. It holds a
    // reference, so it also covers the text that ChoiceFor puts there later, and being declared
    // after choice it is destroyed first, while the string still exists.
    struct Wipe {
        std::string& text;
        ~Wipe() { sodium_memzero(text.data(), text.size()); }
    } wipePassword{choice.password};
    // Must run before a link is taken from the source: the password is the first line of the same
    // input, and would otherwise be sent off as a link.
    if (ChoiceFor(options, *core, in, err, choice) != 0)
        return 2;
    // Someone at a terminal who gave no link is waiting for something to happen: say what it waits for.
    if (options.links.empty() && TypedByAPerson(in))
        err << "snipwell: "
            << Said(
                   QT_TRANSLATE_NOOP("cli", "reading links from standard input, one a line; end with Ctrl+D"))
            << "\n"
            << std::flush;
    LinkSource source(options.links, in, *core);
    // A keyword names one link: with a keyword, the second link is looked for before the first is sent.
    std::vector<std::pair<std::string, bool>> ahead;
    // An empty keyword counts as none and sets no limit on the links.
    if (options.fields.keyword && !options.fields.keyword->empty()) {
        std::string link;
        bool tooLong = false;
        // Stops at two, which is enough to know. On standard input this waits for a second line or
        // the end of the input, so with a keyword the first link is not sent at once. A line that
        // is too long counts as a link here.
        while (ahead.size() < 2 && source.Next(link, tooLong))
            ahead.emplace_back(link, tooLong);
        if (ahead.size() > 1) {
            err << UsageError(Said(QT_TRANSLATE_NOOP(
                "cli", "--keyword gives one link its keyword; more than one link was given")));
            return 2;
        }
    }
    // Without rules every link goes through one account, and a run it cannot make stops here.
    const bool routed = !all.account && !options.service && !options.server && !core->Rules().empty();
    // Now asked with the filled choice. When rules route the links, the refusal is ignored, since
    // Sendable asks again for each link's own account. The test for routed repeats the one in
    // ShortenCore that returns an unchecked core; change both together, or such a core goes on
    // without this check.
    if (const engine::Refusal refusal = core->SendingProblem(choice, engine::Core::KeyRule::Require);
        refusal && !routed) {
        err << "snipwell: " << refusal.reason << "\n";
        return 2;
    }
    ShortenReport report(*core, choice, all.json, out, err);
    const engine::Core::Delivery delivery = report.Delivery();
    std::string link;
    bool tooLong = false;
    for (;;) {
        // Links read ahead go first, which keeps the output in input order. At most one can be
        // here, as two ended the run above; after it the source is asked again and reports its
        // end.
        if (!ahead.empty()) {
            std::tie(link, tooLong) = ahead.front();
            ahead.erase(ahead.begin());
        } else if (!source.Next(link, tooLong)) {
            break;
        }
        // The result is not returned here: it reaches the report through the delivery, which
        // prints it and sets the status.
        if (report.Sendable(link, tooLong))
            core->ShortenNow(link, choice, delivery);
    }
    // Links made since the last flush are still waiting in the batch and have to be written before
    // the run ends.
    core->FlushHistory();
    return report.Status();
}

std::vector<Subcommand> ShortenCommands()
{
    // Only shorten has a .run and does its work here; the other two name a window run, and their
    // parsers do no more than check the arguments and, for bulk, store the file name.
    return {
        {.name = "shorten",
         .id = "shorten",
         .forms =
             {"shorten [--account NAME] [--service ID] [--server URL] [--keyword K] [--title T] [--domain D] "
              "[--tag T]... [--expires WHEN] [--max-visits N] [--password] [--set NAME=VALUE] [--json] "
              "[LINK...]"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  shorten [LINK...]    shorten each LINK, or each line of standard input, with the account in\n"
             "                       pref.xml; one short link a line, in input order\n"
             "    --service ID       use another service: %1\n"
             "                       (the key in pref.xml is then not sent)\n"
             "    --server URL       use another server (the key in pref.xml is then not sent)\n"
             "    --keyword K        the short link's keyword (one link only)\n"
             "    --title T          the link's title, where the service keeps titles\n"
             "    --domain D         the short link's domain, where the account has several\n"
             "    --json             one JSON object a line: {\"long\": ..., \"short\": ...} or\n"
             "                       {\"long\": ..., \"error\": ..., \"error_kind\": ...}\n"
             "    --set NAME=VALUE   answer an imported service's question ({prompt:NAME|...}, or select,\n"
             "                       select2... for its choices)\n"
             "    --tag T            a tag for the link (again for more), where the service keeps tags\n"
             "    --expires WHEN     when the link stops working: 90m, 12h, 7d, 2w, or a date or time\n"
             "                       (2026-12-31, 2026-12-31T18:00)\n"
             "    --max-visits N     the link stops working after N visits (Shlink)\n"
             "    --password         visitors must give a password (Kutt): read from the first line of\n"
             "                       standard input, or asked for on the terminal\n"),
         .parse = ParseShorten,
         .run = RunShortenCommand,
         .withoutEventLoop = true,
         .helpParts = {ServiceIds()}},
        {.name = "shorten-clipboard",
         .id = "shorten-clipboard",
         .forms = {"shorten-clipboard"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  shorten-clipboard    shorten the link on the clipboard in place, as the tray's menu does\n"),
         .parse = ParseShortenClipboard,
         .window = WindowRun::ShortenClipboard},
        {.name = "bulk",
         .id = "bulk",
         .forms = {"bulk [FILE]"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  bulk [FILE]          open the window that shortens many links at once, with the list in\n"
             "                       FILE (text, CSV or TSV) when given, in the running Snipwell if any\n"),
         .parse = ParseBulk,
         .window = WindowRun::Bulk},
    };
}

} // namespace cli
