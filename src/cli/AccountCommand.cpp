// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

#include "engine/Language.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <iostream>
#include <istream>
#include <ostream>
#include <sodium.h>

namespace cli
{

// account add NAME --service ID [--server URL] [--login LOGIN] [--domain D] [--key-stdin] | list |
// remove NAME | rename OLD NEW | default NAME | key NAME [--key-stdin] | export FILE | import FILE |
// rule add HOST NAME [--domain D] | rule remove HOST
struct AccountOptions : CommandOptions {
    // One word after parsing, or "rule add" and "rule remove" joined, which is what OptionsProblem
    // and RunAccount compare against.
    std::string action;
    std::vector<std::string> names; // the action's words after it (NAME, OLD NEW, FILE, HOST NAME)
    // Unset means the option was not given, which differs from one given an empty value:
    // OptionsProblem refuses on presence alone, and Add turns an unset server, login or domain
    // into "".
    std::optional<std::string> service;
    std::optional<std::string> server;
    std::optional<std::string> login;
    std::optional<std::string> domain;
    // Makes KeyFor read the key from the first line of standard input instead of asking for it.
    bool keyStdin = false;
};

namespace
{

// How many words each action takes after it.
std::size_t WordsOf(const std::string& action)
{
    // Not asked about the two rule forms: ParseAccount works out their count itself once it knows
    // which of them it has.
    if (action == "list")
        return 0;
    if (action == "rename")
        return 2;
    return 1;
}

// Which options go with the action.
std::string OptionsProblem(const AccountOptions& account, bool json)
{
    // Runs last in ParseAccount, once the action is known and a rule action has its joined name;
    // before that the "rule add" test below could not match.
    const bool adds = account.action == "add";
    if ((account.service || account.server || account.login) && !adds)
        return Said(QT_TRANSLATE_NOOP("cli", "--service, --server and --login go with account add"));
    // Add dereferences the service without looking, and relies on this refusal.
    if (adds && !account.service)
        return Said(QT_TRANSLATE_NOOP("cli", "account add needs --service ID"));
    if (account.domain && !adds && account.action != "rule add")
        return Said(QT_TRANSLATE_NOOP("cli", "--domain goes with account add and account rule add"));
    if (account.keyStdin && !adds && account.action != "key")
        return Said(QT_TRANSLATE_NOOP("cli", "--key-stdin goes with account add and account key"));
    if (json && account.action != "list")
        return Said(QT_TRANSLATE_NOOP("cli", "--json goes with account list"));
    // Empty is the parser's word for success, here as in ParseAccount.
    return {};
}

// Sorts the arguments into options and plain words first, so options may stand before, between or
// after the words, then checks the action, its word count and its options in that order. It
// returns "" on success or the text of the first problem.
std::string ParseAccount(const Arguments& arguments, Options& options)
{
    AccountOptions& account = options.Own<AccountOptions>();
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string error;
        // A problem reported through `error` ends the parse before `named` is looked at, so an
        // option that lacks a proper value is not taken for a word.
        const bool named = NamedValue(arguments, i,
                                      {{"--service", &account.service},
                                       {"--server", &account.server},
                                       {"--login", &account.login},
                                       {"--domain", &account.domain}},
                                      error);
        if (!error.empty())
            return error;
        if (named)
            continue;
        // Anything else that begins with two dashes is refused, so no name, host or file given
        // here can start that way; a single leading dash passes as a word.
        if (a == "--key-stdin")
            account.keyStdin = true;
        else if (a == "--json")
            options.json = true;
        else if (a.rfind("--", 0) == 0)
            return UnknownOption(a);
        else
            rest.push_back(a);
    }
    static const std::vector<std::string> actions{"add", "list",   "remove", "rename", "default",
                                                  "key", "export", "import", "rule"};
    // Checked before rest[0] is used, so the lines below may count on at least one word.
    if (rest.empty() || std::find(actions.begin(), actions.end(), rest[0]) == actions.end())
        return Said(QT_TRANSLATE_NOOP("cli",
                                      "account takes add, list, remove, rename, default, key, export, import "
                                      "or rule"));
    account.action = rest[0];
    std::size_t wanted = WordsOf(account.action);
    // A rule action is two words. For "rule add example.org work" the first is dropped, leaving
    // add, example.org and work: three entries, which is the wanted 2 plus the action itself. The
    // names then become example.org and work.
    if (account.action == "rule") {
        if (rest.size() < 2 || (rest[1] != "add" && rest[1] != "remove"))
            return Said(QT_TRANSLATE_NOOP("cli", "account rule takes add HOST NAME or remove HOST"));
        account.action = "rule " + rest[1];
        rest.erase(rest.begin());
        wanted = account.action == "rule add" ? 2 : 1;
    }
    // list gets a sentence of its own, since the general one below has to name the words an action
    // takes.
    if (rest.size() != wanted + 1 && account.action == "list")
        return Said(QT_TRANSLATE_NOOP("cli", "account list takes no argument"));
    // Too few and too many words both end here. RunAccount indexes names[0] and names[1] without
    // checking their number, so this count is what keeps those accesses in range.
    if (rest.size() != wanted + 1) {
        const std::string& a = account.action;
        const char* words = a == "rename"                    ? "OLD NEW"
                            : a == "rule add"                ? "HOST NAME"
                            : a == "rule remove"             ? "HOST"
                            : a == "export" || a == "import" ? "FILE"
                                                             : "NAME";
        return Said(QT_TRANSLATE_NOOP("cli", "account %1 takes %2"), {a, words});
    }
    // The first entry is the action, or add or remove for a rule; what follows it is what the
    // handlers read as names.
    account.names.assign(rest.begin() + 1, rest.end());
    return OptionsProblem(account, options.json);
}

// Where a key of `account` goes: its server, else its service's own.
std::string KeyGoesTo(const engine::Core& core, const engine::Account& account)
{
    // The result is shown to the user in the key prompt, so it falls back step by step to
    // something readable: the account's server, the service's default server, the service's name,
    // and the bare id for a service the catalog does not have.
    if (!account.server.empty())
        return account.server;
    const engine::services::Catalog::Entry info = core.Catalog().Find(account.service);
    if (info && !info->defaultServer.empty())
        return info->defaultServer;
    return info ? engine::services::ServiceText(info->name) : account.ServiceId();
}

// Tells of a name that would be taken for another account's on screen.
void WarnOfLookAlike(const engine::Core& core, const std::string& name, std::ostream& err)
{
    // Only warns: the caller goes on with the name whatever is found. Both names are made
    // displayable because they may come from an imported file.
    if (const std::string other = core.LookAlikeAccount(name); !other.empty())
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "warning: the name %1 looks like the account %2 but is not it"),
                    {sys::Displayable(name), sys::Displayable(other)})
            << "\n";
}

// The key for `name`, which goes to `server`: the first line of standard input under --key-stdin, else
// asked on a terminal, naming both; "" for none.
std::string KeyFor(const AccountOptions& options, const std::string& name, const std::string& server,
                   std::istream& in, std::ostream& err)
{
    // Standard input is read whether or not it is a terminal, and nothing is asked.
    if (options.keyStdin) {
        std::string line;
        bool tooLong = false;
        ReadLine(in, line, tooLong);
        // A line that is too long counts as no key, rather than a part of it being kept as one.
        std::string key = tooLong ? std::string() : sys::Trim(line);
        // The line still holds the whole key after trimming, so it is overwritten before its
        // memory is given back. The returned copy is the caller's to wipe.
        sodium_memzero(line.data(), line.size());
        return key;
    }
    // Without a person to type, no prompt is written and no key is taken, so a scripted add or
    // import goes on with an empty key.
    if (!TypedByAPerson(in))
        return {};
    std::string line =
        ReadSecret(in, err,
                   Said(QT_TRANSLATE_NOOP("cli", "API key for %1, sent to %2 (Enter for none): "),
                        {sys::Displayable(name), sys::Displayable(server)}));
    std::string key = sys::Trim(line);
    sodium_memzero(line.data(), line.size());
    return key;
}

// Returns 1 so that a handler can report and leave in a single statement; 2 is kept for settings
// that could not be read, in RunAccount.
int Refused(const sys::Problem& why, std::ostream& err)
{
    err << "snipwell: " << why << "\n";
    return 1;
}

// Shared by the JSON listing and the exported file. It leaves the key out altogether, and whatever
// is added here appears in both. Server, login and domain are left out when empty, and Import
// reads a missing one back as "".
QJsonObject Described(const engine::Core& core, const engine::Account& account, bool isDefault)
{
    QJsonObject object{{"name", QString::fromStdString(core.NameOf(account))},
                       {"service", QString::fromStdString(account.ServiceId())},
                       {"default", isDefault}};
    if (!account.server.empty())
        object.insert("server", QString::fromStdString(account.server));
    if (!account.login.empty())
        object.insert("login", QString::fromStdString(account.login));
    if (!account.domain.empty())
        object.insert("domain", QString::fromStdString(account.domain));
    return object;
}

// The text form is one line an account, with a mark, the name, the service and the server parted
// by tabs, then one line a rule.
int List(const Options& options, engine::Core& core, std::ostream& out)
{
    const std::vector<const engine::Account*> accounts = core.Accounts();
    for (const engine::Account* account : accounts) {
        // The first account of the list is the default one; comparing addresses works because both
        // pointers come from the same vector.
        const bool isDefault = account == accounts.front();
        if (options.json) {
            QJsonObject object = Described(core, *account, isDefault);
            // Only whether there is a key, never the key itself: one held by the account now, or
            // one the settings report as kept, which for the default account is also asked without
            // an id.
            object.insert("key", !account->apiKey.empty() || (isDefault && core.Settings().HasKeptKey()) ||
                                     core.Settings().HasKeptKeyOf(account->id));
            out << JsonText(object) << "\n";
        } else {
            // An empty server still leaves its tab, so the number of columns stays the same for a
            // script that splits the line.
            out << (isDefault ? "* " : "  ") << sys::DisplayableField(core.NameOf(*account)) << "\t"
                << account->ServiceId() << "\t" << sys::DisplayableField(account->server) << "\n";
        }
    }
    for (const engine::AccountRule& rule : core.Rules()) {
        // A rule refers to its account by id, and that account may be gone. The rule is still
        // listed, with a note in place of the name, so that the user can see its host and remove
        // it.
        const engine::Account* known = core.AccountWithId(rule.account);
        const std::string name = known ? core.NameOf(*known) : std::string();
        if (options.json)
            continue;
        out << Said(QT_TRANSLATE_NOOP("cli", "rule %1 -> %2"),
                    {sys::DisplayableField(rule.host),
                     name.empty() ? Said(QT_TRANSLATE_NOOP("cli", "(an account that is gone)"))
                                  : sys::DisplayableField(name)})
            << (rule.domain.empty() ? std::string() : " (" + sys::DisplayableField(rule.domain) + ")")
            << "\n";
    }
    return 0;
}

// The order matters: check the account, warn about the name, ask for the key, add, wipe the key,
// and only then act on the outcome and save.
int Add(const AccountOptions& options, engine::Core& core, std::istream& in, std::ostream& err)
{
    engine::Account account;
    account.name = options.names[0];
    // The service is set here, as OptionsProblem lets no add through without it. Import passes the
    // service of its file through the same function, so both store it alike.
    account.service = engine::StoredServiceId(*options.service);
    account.server = options.server.value_or("");
    account.login = options.login.value_or("");
    account.domain = options.domain.value_or("");
    // Checked before a key is asked for: a refused account never takes one.
    if (sys::Problem why = core.AccountAddProblem(account))
        return Refused(why, err);
    WarnOfLookAlike(core, account.name, err);
    // By now the account has its service and server, which KeyGoesTo needs to name the place the
    // key is sent to.
    account.apiKey = KeyFor(options, account.name, KeyGoesTo(core, account), in, err);
    const sys::Problem why = core.AddAccount(account);
    // Wiped before `why` is looked at, so that the refusal and the success both leave no key in
    // this copy. The string keeps its length and holds zero bytes from here on, so it must not be
    // used as a key again.
    sodium_memzero(account.apiKey.data(), account.apiKey.size());
    if (why)
        return Refused(why, err);
    const engine::services::Catalog::Entry info = core.Catalog().Find(account.service);
    // The name was added just above, so the lookup finds it. A missing key is only a warning: the
    // account is saved all the same, and the key can follow with account key.
    if (info && info->keyRequired && core.FindAccount(account.name)->apiKey.empty())
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "%1 has no API key yet: give it with 'snipwell account key %2'"),
                    {sys::Displayable(account.name), sys::Displayable(account.name)})
            << "\n";
    return SaveSettings(core, err);
}

// Replaces the key of an account that exists, in the core first and then through SaveSettings,
// whose result becomes the exit status.
int Key(const AccountOptions& options, engine::Core& core, std::istream& in, std::ostream& err)
{
    const engine::Account* found = core.FindAccount(options.names[0]);
    if (!found)
        return Refused(
            Said(QT_TRANSLATE_NOOP("cli", "no account is called %1"), {sys::Displayable(options.names[0])}),
            err);
    // A copy, so the new key stays out of the core's account until it has passed the check below.
    engine::Account account = *found;
    account.apiKey = KeyFor(options, core.NameOf(account), KeyGoesTo(core, account), in, err);
    // Checked before SetKey, so a refused key leaves the one in use untouched. This early return
    // needs a wipe of its own, as it passes by the one further down.
    if (engine::HasControlCharacter(account.apiKey)) {
        sodium_memzero(account.apiKey.data(), account.apiKey.size());
        return Refused(
            Said(QT_TRANSLATE_NOOP("cli", "the key holds a control character; nothing was changed")), err);
    }
    // By id, not by the name typed: the id is what the account keeps when it is renamed.
    core.SetKey(account.id, account.apiKey);
    sodium_memzero(account.apiKey.data(), account.apiKey.size());
    return SaveSettings(core, err);
}

// Writes accounts and rules as one JSON document that Import reads back. The accounts come from
// Described, so no key gets into the file.
int Export(const AccountOptions& options, engine::Core& core, std::ostream& err)
{
    QJsonArray accounts;
    const std::vector<const engine::Account*> all = core.Accounts();
    // front() is reached only inside the loop, so an empty list is no problem.
    for (const engine::Account* account : all)
        accounts.append(Described(core, *account, account == all.front()));
    QJsonArray rules;
    // Rules are written with the account's name instead of its id, since AddRule takes a name on
    // import. A rule whose account is gone has no name to write and is left out, although List
    // still shows it.
    for (const engine::AccountRule& rule : core.Rules())
        if (const engine::Account* account = core.AccountWithId(rule.account)) {
            QJsonObject object{{"host", QString::fromStdString(rule.host)},
                               {"account", QString::fromStdString(core.NameOf(*account))}};
            if (!rule.domain.empty())
                object.insert("domain", QString::fromStdString(rule.domain));
            rules.append(object);
        }
    // The number under snipwell_accounts marks the format: Import refuses a document where it is
    // not 1, so the two must change together.
    const QJsonObject document{{"snipwell_accounts", 1}, {"accounts", accounts}, {"rules", rules}};
    // ReplaceFile reports failure by throwing; caught here, it becomes an ordinary message and
    // status 1.
    try {
        sys::ReplaceFile(options.names[0], QJsonDocument(document).toJson().toStdString(),
                         sys::Access::OthersRead, false, sys::FinalLink::Refuse);
    } catch (const std::exception& e) {
        return Refused(Said(QT_TRANSLATE_NOOP("cli", "cannot write %1: %2"), {options.names[0], e.what()}),
                       err);
    }
    return 0;
}

// A rule sends every link of its hosts, and the key with it, to its account: each one a file adds is
// listed, and on a terminal the user says whether they are taken. False when one was refused.
bool ImportRules(const QJsonArray& rules, const std::string& path, engine::Core& core, std::istream& in,
                 std::ostream& err)
{
    if (rules.isEmpty())
        return true;
    // All the rules are listed before the first one is added, so the question below is about a
    // complete list and a "no" leaves nothing half done.
    for (const QJsonValue value : rules) {
        const QJsonObject rule = value.toObject();
        const std::string domain = rule.value("domain").toString().toStdString();
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "%1 adds the rule %2 -> %3"),
                    {sys::Displayable(path),
                     sys::DisplayableField(rule.value("host").toString().toStdString()),
                     sys::DisplayableField(rule.value("account").toString().toStdString())})
            << (domain.empty() ? std::string() : " (" + sys::DisplayableField(domain) + ")") << "\n";
    }
    if (TypedByAPerson(in)) {
        err << Said(QT_TRANSLATE_NOOP("cli", "Add these %1 rules? [y/N] "), {std::to_string(rules.size())})
            << std::flush;
        std::string answer;
        bool tooLong = false;
        // Only "y" or "yes", in small letters and with blanks around them allowed, is a yes. An
        // empty line, the end of input or any other word means no.
        if (!ReadLine(in, answer, tooLong) || (sys::Trim(answer) != "y" && sys::Trim(answer) != "yes")) {
            err << "snipwell: " << Said(QT_TRANSLATE_NOOP("cli", "no rule was added")) << "\n";
            // Declining is the user's choice and not a failure, so it leaves the exit status
            // alone.
            return true;
        }
    }
    bool all = true;
    for (const QJsonValue value : rules) {
        const QJsonObject rule = value.toObject();
        // A refused rule does not stop the ones after it: with three rules and the second refused,
        // the first and third are added and the result is false.
        if (sys::Problem why = core.AddRule(rule.value("host").toString().toStdString(),
                                            rule.value("account").toString().toStdString(),
                                            rule.value("domain").toString().toStdString())) {
            err << "snipwell: " << why << "\n";
            all = false;
        }
    }
    return all;
}

// Adds what it can and reports the rest. A file that cannot be read or is not in the expected
// format changes nothing; after that each account stands alone, and one that is refused sets the
// status to 1 without stopping the others.
int Import(const AccountOptions& options, engine::Core& core, std::istream& in, std::ostream& out,
           std::ostream& err)
{
    const std::string& path = options.names[0];
    QJsonObject document;
    try {
        const std::string text = sys::ReadSmallFile(path, std::size_t{1024} * 1024);
        QJsonParseError parsed{};
        document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parsed).object();
        // toInt gives 0 for a missing or non-numeric value, so JSON of some other kind is refused
        // here too. The exception is caught just below and gets the same "cannot read" message as
        // a failed read.
        if (parsed.error != QJsonParseError::NoError || document.value("snipwell_accounts").toInt() != 1)
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("cli", "it is not a list of accounts that Snipwell wrote")));
    } catch (const std::exception& e) {
        return Refused(Said(QT_TRANSLATE_NOOP("cli", "cannot read %1: %2"), {path, e.what()}), err);
    }
    int status = 0;
    // A missing list reads as an empty array, so a file with rules alone is accepted. The
    // `default` that Export writes is not read here.
    for (const QJsonValue value : document.value("accounts").toArray()) {
        const QJsonObject object = value.toObject();
        engine::Account account;
        account.name = object.value("name").toString().toStdString();
        account.service = engine::StoredServiceId(object.value("service").toString().toStdString());
        account.server = object.value("server").toString().toStdString();
        account.login = object.value("login").toString().toStdString();
        account.domain = object.value("domain").toString().toStdString();
        // An account already known by that name is left alone and does not count as a failure, so
        // importing the same file twice adds nothing the second time and still ends with 0.
        if (const engine::Account* known = core.FindAccount(account.name)) {
            err << "snipwell: "
                << Said(QT_TRANSLATE_NOOP("cli", "%1 is kept as it is: an account is called so already"),
                        {sys::Displayable(core.NameOf(*known))})
                << "\n";
            continue;
        }
        // Comes before the key prompt, so the user is not asked for the key of an account that
        // cannot be added.
        if (sys::Problem why = core.AccountAddProblem(account)) {
            err << "snipwell: " << sys::Displayable(account.name) << ": " << why << "\n";
            status = 1;
            continue;
        }
        WarnOfLookAlike(core, account.name, err);
        AccountOptions asking = options;
        // Each account needs a key of its own, so the single line of --key-stdin has no use here;
        // OptionsProblem refuses that option for import as well.
        asking.keyStdin = false;
        account.apiKey = KeyFor(asking, account.name, KeyGoesTo(core, account), in, err);
        const sys::Problem why = core.AddAccount(account);
        // As in Add, the wipe comes before the result is looked at, since the refusal below leaves
        // this round of the loop early.
        sodium_memzero(account.apiKey.data(), account.apiKey.size());
        if (why) {
            err << "snipwell: " << sys::Displayable(account.name) << ": " << why << "\n";
            status = 1;
            continue;
        }
        // Standard output gets only the names that were added, one a line, while warnings and
        // refusals go to the error stream.
        out << sys::Displayable(account.name) << "\n";
    }
    // After the accounts, because a rule names its account and that may be one this same file has
    // just brought in.
    if (!ImportRules(document.value("rules").toArray(), path, core, in, err))
        status = 1;
    // Saved even when some entries were refused, so the accepted ones are kept. A failed save
    // outranks the status gathered above.
    const int saved = SaveSettings(core, err);
    return saved != 0 ? saved : status;
}

} // namespace

// Carries out what ParseAccount stored in `options`, and relies on its checks of the action, the
// word count and the options.
int RunAccount(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err)
{
    std::unique_ptr<engine::Core> core = ReadCore(environment, err);
    // 2 tells settings that could not be read from a refused request, which gives 1.
    if (!core)
        return 2;
    const AccountOptions& account = options.Own<AccountOptions>();
    const std::vector<std::string>& names = account.names;
    const std::string& action = account.action;
    if (action == "list")
        return List(options, *core, out);
    if (action == "add")
        return Add(account, *core, in, err);
    if (action == "key")
        return Key(account, *core, in, err);
    if (action == "export")
        return Export(account, *core, err);
    if (action == "import")
        return Import(account, *core, in, out, err);
    // The short actions share one ending: each sets `why`, and only an empty one leads on to
    // saving.
    sys::Problem why;
    if (action == "remove")
        why = core->RemoveAccount(names[0]);
    else if (action == "rename") {
        // The look-alike warning waits until the rename has gone through, so a refused one gives
        // just its reason.
        why = core->RenameAccount(names[0], names[1]);
        if (!why)
            WarnOfLookAlike(*core, names[1], err);
    } else if (action == "default")
        why = core->MakeDefault(names[0]);
    else if (action == "rule add")
        why = core->AddRule(names[0], names[1], account.domain.value_or(""));
    else if (action == "rule remove")
        why = core->RemoveRule(names[0]);
    if (why)
        return Refused(why, err);
    return SaveSettings(*core, err);
}

// Collected into the table of CommandLine.cpp through the Account entry of SNIPWELL_COMMANDS. The
// help text does a second job there: OptionsOf picks the option names out of it for the "did you
// mean" hint, so a new option has to be named in it to be suggested.
std::vector<Subcommand> AccountCommands()
{
    return {
        {.name = "account",
         .id = "account",
         .forms = {"account add NAME --service ID [--server URL] [--login LOGIN] [--domain D] [--key-stdin]",
                   "account list [--json]", "account remove NAME", "account rename OLD NEW",
                   "account default NAME", "account key NAME [--key-stdin]", "account export FILE",
                   "account import FILE", "account rule add HOST NAME [--domain D]",
                   "account rule remove HOST"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  account add NAME     keep another account (two of one service too); its key from the\n"
             "                       first line of stdin with --key-stdin, or asked for on a terminal\n"
             "  account list         the accounts, the default one marked *, and the rules (--json)\n"
             "  account remove NAME  forget an account (not the default one) and its rules\n"
             "  account rename OLD NEW  rename it; its links and rules stay its own\n"
             "  account default NAME use it where no account is chosen and no rule applies\n"
             "  account key NAME     enter its API key again (--key-stdin, or asked for)\n"
             "  account export FILE  write the accounts and rules to FILE, without any key\n"
             "  account import FILE  add the accounts of FILE, asking for each one's key on a terminal\n"
             "  account rule add HOST NAME  shorten links of HOST (example.org, or *.example.org for\n"
             "                       it and the hosts under it) with account NAME (--domain D)\n"
             "  account rule remove HOST  forget the rule for HOST\n"
             "  --account NAME       (shorten, expand, link, history sync) use account NAME, whatever the\n"
             "                       rules say\n"),
         .parse = ParseAccount,
         .run = RunAccount},
    };
}

} // namespace cli
