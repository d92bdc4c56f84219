// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/HttpClient.h"
#include "system/Problem.h"
#include "system/SysUtils.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::services
{

// The words for a service's refusal ("Error: " and its own text) and for every failure to get a
// readable answer, in the language the application speaks (engine/Language.h).
std::string ErrorMessage(const std::string& text);
std::string GeneralFailure();
// A text of the built-in services' table (a name, a caption, where the key is found) in that language;
// any other text, such as an imported definition's own, as it is.
std::string ServiceText(std::string_view text);

// What a service gets to work with. `server` is the base address from pref.xml ("" for the default);
// `keyword`, `title` and `domain` are what the user asked of this one link ("" leaves each to the
// service: no field is sent for it).
struct Parameters {
    std::string login{};
    std::string apiKey{};
    std::string server{};
    std::string keyword{};
    std::string title{};
    std::string domain{};
    // What the user answered to an imported definition's questions ({prompt:...}), by their names.
    std::map<std::string, std::string> answers{};
    // At creation, where the service takes them (ServiceInfo::makes): the link's tags, when it stops
    // working (seconds since the epoch, 0 never), after how many visits (0 no limit), and the password
    // a visitor must give ("" none).
    std::vector<std::string> tags{};
    std::int64_t expires = 0;
    std::int64_t maxVisits = 0;
    std::string password{};
};

// What an imported definition asks the user before a request: a {select:...}, {prompt:...} or
// {inputbox:...}. `name` answers it on the command line (--set NAME=VALUE): a prompt's title, or
// "select", "select2"... in the order the definition asks them.
struct Question {
    enum class Kind { Select, Prompt };
    Kind kind = Kind::Prompt;
    std::string name;
    std::string title;
    std::string defaultValue;
    std::vector<std::string> options; // Select
};

// Whether `question` asks for the short link's keyword (a prompt whose title says so), so the keyword
// the user gave for the link answers it.
bool AsksForKeyword(const Question& question);

// What a reader throws for an answer it cannot make sense of (no JSON, a field missing, an error status
// without the service's words): its text is for the log, the user is told in plain words. A reader's
// other exceptions carry the service's own text.
class UnreadableAnswer : public sys::Exception
{
public:
    using sys::Exception::Exception;
};

// One HTTP request and one HTTP answer (whatever its status), in the transport's own types, so the
// request path hands them over without a copy. Only the plain structs come from there.
using Request = sys::HttpClient::Request;
using Answer = sys::HttpClient::Response;

// What the answer says. ok: the short link (an http or https address; only the Bitly v3 path may
// report success with an empty one, and then nothing is shown). Otherwise `message`, ready to show:
// ErrorMessage of the service's own short text.
struct Outcome {
    bool ok = false;
    std::string shortLink;
    std::string message;  // with ok: something the user must still be told about the link, or ""
    std::string linkId{}; // with ok: the service's own id of the link, where clicks are asked by it
    std::string said{};   // without ok: the service's own words, where `message` quotes them
};

// Which link's clicks to ask for: what the history kept of it, and the time now (seconds since the
// epoch) from which "the last 30 days" count back.
struct ClickQuery {
    std::string shortLink;
    std::string keyword{};
    std::string domain{};
    std::string linkId{};
    std::int64_t now = 0;
};

// What a service says of a link's clicks: the total (-1 while unknown), and the clicks of the last 30
// days by UTC day, oldest first and today last (empty where the service gives no series).
struct Clicks {
    std::int64_t total = -1;
    std::vector<std::int64_t> daily{};
    bool more = false; // the service has another page of what the last step asked for
};

// Which made link: what the history kept of it.
struct LinkRef {
    std::string shortLink;
    std::string keyword{};
    std::string domain{};
    std::string linkId{};
};

// A link as its server has it: an edit's answer, a row of the server's list. "", 0 or -1: not said.
struct RemoteLink {
    std::string shortLink;
    std::string longLink{};
    std::string title{};
    std::string linkId{};
    std::string keyword{};
    std::string domain{};
    std::vector<std::string> tags{};
    std::int64_t expires = 0;   // seconds since the epoch
    std::int64_t maxVisits = 0; // no limit
    std::int64_t clicks = -1;
    std::int64_t created = 0; // seconds since the epoch
};

// What to change of a made link: a field left unset stays as the server has it. An empty title or tag
// list, an expiry or visit limit of 0, clears it where the service can.
struct LinkChanges {
    std::optional<std::string> longLink{};
    std::optional<std::string> keyword{};
    std::optional<std::string> title{};
    std::optional<std::vector<std::string>> tags{};
    std::optional<std::int64_t> expires{};
    std::optional<std::int64_t> maxVisits{};
    std::optional<std::string> password{};
    bool Empty() const
    {
        return !longLink && !keyword && !title && !tags && !expires && !maxVisits && !password;
    }
};

// One page of the server's list of the account's links, and what the next request needs ("" none).
struct ListPage {
    std::vector<RemoteLink> links;
    std::string next{};
    std::int64_t total = -1; // links in the whole list, where the server says
};

// A link-shortening service: builds the request for a long link and reads the answer. Pure code: no
// network, no widgets, so every service is tested and fuzzed alone. ReadAnswer throws
// sys::Exception for an answer that cannot be read, that has no link, or whose link is not an
// http(s) address; the window shows those as the general failure.
class LinkService
{
public:
    virtual ~LinkService() = default;
    virtual Request BuildRequest(const std::string& longLink, const Parameters& parameters) const = 0;
    virtual Outcome ReadAnswer(const Answer& answer) const = 0;
    // The answer to a request built with `parameters`: what a keyword asked for changes for some
    // services; the others read the answer alone.
    virtual Outcome ReadAnswerFor(const Answer& answer, const Parameters& parameters) const;
    // Whether a refusal says that the keyword asked for is taken already: the user is then told so in
    // our words, the service's own quoted after.
    virtual bool KeywordTaken(const Answer& answer) const;

    // Why the service would refuse the keyword, title or domain as given (its own rules for a keyword,
    // say), or "": checked before anything is sent.
    virtual sys::Problem ParametersProblem(const Parameters& parameters) const;

    // A second request some services need after a successful first one (Bitly's custom back-half),
    // or nothing; then its answer, read with what the first one gave.
    virtual std::optional<Request> FollowUp(const Parameters& parameters, const Answer& first) const;
    virtual Outcome ReadFollowUp(const Answer& answer, const Outcome& first) const;

    // The domains the account may use, for services that have several: the request, or nothing, and
    // the names read from its answer (throws for an answer that cannot be read, with the service's
    // own text where it gave one).
    virtual std::optional<Request> DomainsRequest(const Parameters& parameters) const;
    virtual std::vector<std::string> ReadDomains(const Answer& answer) const;

    // The one request of Pref's "Test", which reads and changes nothing and sends the key where the
    // service checks it: by default the domain list; nothing where the service has no such call (the
    // front then only sees whether the server answers). ReadProbe says in a few words what the answer
    // holds ("3 domains", "" for nothing worth saying) and throws for an answer it cannot read.
    virtual std::optional<Request> ProbeRequest(const Parameters& parameters) const;
    virtual std::string ReadProbe(const Answer& answer) const;

    // The click counts, asked in steps: the request of step `step` (0, 1, ...) given what the answers
    // so far said, or nothing when `sofar` is complete (at step 0: the service counts no clicks).
    // ReadClicks adds what the answer to that step says; it throws for an answer without counts, with
    // the service's own text where it gave one.
    virtual std::optional<Request> ClicksRequest(const Parameters& parameters, const ClickQuery& query,
                                                 int step, const Clicks& sofar) const;
    virtual void ReadClicks(const Answer& answer, const ClickQuery& query, int step, Clicks& sofar) const;

    // What the user must answer before each request (an imported definition's prompts); none here.
    virtual std::vector<Question> Questions(const Parameters& parameters) const;

    // Changing, deleting and listing made links, as far as the service's API goes (ServiceInfo::manage
    // says how far): the request, or nothing where the service has no such call. A change the service
    // cannot make throws sys::Exception saying so, sending nothing. The readers throw sys::Exception
    // with the service's own text where it refused, and otherwise for an answer they cannot read.
    virtual std::optional<Request> EditRequest(const Parameters& parameters, const LinkRef& link,
                                               const LinkChanges& changes) const;
    virtual RemoteLink ReadEdit(const Answer& answer, const LinkRef& link) const;
    virtual std::optional<Request> DeleteRequest(const Parameters& parameters, const LinkRef& link) const;
    virtual void ReadDelete(const Answer& answer) const;
    // The account's links, newest first, page by page: `from` is the last page's `next` ("" at first).
    virtual std::optional<Request> ListRequest(const Parameters& parameters, const std::string& from) const;
    virtual ListPage ReadList(const Answer& answer, const std::string& from) const;
    // Where a short link of the account's own server leads, asked of the service itself (which counts
    // no visit for it); nothing where it has no such call. ReadExpand gives the long link, or throws.
    virtual std::optional<Request> ExpandRequest(const Parameters& parameters, const LinkRef& link) const;
    virtual std::string ReadExpand(const Answer& answer) const;
};

// What a service lets the user do with a link: at creation (`makes`), and after it (`manage`).
struct LinkFields {
    bool longLink = false;
    bool keyword = false;
    bool title = false;
    bool tags = false;
    bool expiry = false;
    bool maxVisits = false;
    bool password = false;
};
struct Management {
    LinkFields edit{};
    bool remove = false;   // deleted on the server
    bool archives = false; // "deleted" means archived: the link goes on working (Bitly)
    bool list = false;     // the account's links can be listed
};

// How a service presents itself in the options dialog and in pref.xml.
struct ServiceInfo {
    std::string id;              // pref.xml's <service>; "" is not an id
    std::string name;            // readable, for the drop-down
    std::string loginCaption{};  // "" when the service takes no login
    std::string keyCaption{};    // "" when the service takes no key
    std::string keyHelp{};       // where the key is found, in the service's own menus ("" for none)
    bool serverRequired = false; // self-hosted: no default address
    std::string defaultServer{}; // where it goes when the server box is empty, if it says
    bool takesServer = false;    // whether the "Server" box applies at all
    bool keyRequired = false;    // nothing can be shortened without a key
    bool takesKeyword = false;   // the short link's keyword can be chosen
    bool takesTitle = false;     // the link keeps a title
    bool hasDomains = false;     // the account may have several domains (DomainsRequest)
    bool countsClicks = false;   // the service tells a link's clicks (ClicksRequest)
    LinkFields makes{};          // beyond keyword and title, what a new link can be given
    // Where its short links live beyond its server: the hosts it uses for every account ("bit.ly"), and
    // whether the account's own domain (Pref's) is one of them. Only about such links is the service
    // asked where they lead, so that a key goes nowhere else.
    std::vector<std::string> linkHosts{};
    bool linksOnDomain = false;
    Management manage{}; // what can be done with a link once it is made
    // An imported definition's fixed scheme and host ("https://s.example"), to which alone its key
    // goes; "" for the built-in services, whose key is bound to the server in the settings.
    std::string origin{};
    // An imported definition ("custom:NAME"); one published for any server has no origin and takes
    // the server from the user, as a built-in self-hosted service does.
    bool imported = false;
    // The service itself; `apiBase` is the build's SNIPWELL_API_BASE, which the Bitly services use
    // when no server is set.
    std::function<std::unique_ptr<LinkService>(const std::string& apiBase)> make{};
};

namespace sxcu
{
struct Definition;
}

// An imported custom-uploader definition, known as "custom:NAME".
struct CustomService {
    std::string name;
    std::string origin;          // the request URL's scheme and host; "" when the user gives the server
    bool serverFromUser = false; // the definition names its host as a placeholder
    std::string keyCaption;      // the field the key box fills ("Authorization", "api_key"), or ""
    bool takesKeyword = false;   // a {prompt:...} whose title names a keyword: the window's keyword box
    std::shared_ptr<const sxcu::Definition> definition;
    // Values of further secret fields, opened from their sealed form when the definition was loaded.
    std::map<std::string, std::string> sealed;
};
// The prefix of a custom service's id.
inline constexpr std::string_view kCustomPrefix = "custom:";

// The services a program knows: the built-in ones, the default first, then the imported ones. Rows
// are handed out shared, so one kept while the imported services change stays valid.
class Catalog
{
public:
    using Entry = std::shared_ptr<const ServiceInfo>;
    // The built-in services alone.
    Catalog();
    // Makes `customs` the imported services, after the built-in ones and in their order.
    void SetImported(std::vector<CustomService> customs);
    const std::vector<Entry>& All() const { return services_; }
    // The entry for `id` ("" means the default), or nullptr for an unknown id.
    Entry Find(std::string_view id) const;
    // The service for `id` ("" means the default); nullptr for an unknown id.
    std::unique_ptr<LinkService> Make(std::string_view id, const std::string& apiBase) const;

private:
    std::vector<Entry> services_;
};

// The built-in services alone, for code that never meets an imported one (a test, a fuzz target).
const Catalog& BuiltInCatalog();

// Whether `address` is a base address a service can take: http or https, a host, and nothing after
// the path (no query, no fragment, no user part, no blanks).
bool IsServerAddress(std::string_view address);

// True for an absolute http or https address with a host, in valid UTF-8 without blanks and without
// characters of the Unicode categories Cc, Cf, Zs, Zl and Zp: the one check every service's short link
// passes before it is shown or put on the clipboard.
bool IsWebAddress(std::string_view address);

// True when `text` (trimmed) is one web link as a person copies it: an IsWebAddress, or a host name
// with a dot and without blanks, possibly with a port and a path ("example.com/a"). What the tray and
// the shortcut find on the clipboard is sent only then: a sentence or a password is nobody's link.
bool IsOneLink(std::string_view text);

// The host a browser opens for `link`, in ASCII (IDN as sent) and lower case, without a final dot; ""
// for none. Without a scheme the link is read as http, as an address bar does; a backslash ends the
// host as a slash does; the user part and port are no part of it; percent escapes are read. Every
// decision about where a link goes (an account's rule) takes the host from here.
std::string LinkHost(std::string_view link);

// Whether `link` holds a character no one sees or that changes what others show: a control (C0, C1,
// DEL, NUL), a format character (a direction override, a zero-width space), a line or paragraph
// separator, a blank other than the space, or bytes that are not UTF-8. Such a link is never sent.
bool HasHiddenCharacter(std::string_view link);

} // namespace engine::services
