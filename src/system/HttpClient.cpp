// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/HttpClient.h"

#include <atomic>

#include "system/Process.h"
#include "system/SharedLibrary.h"
#include "system/SysUtils.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>

namespace sys
{

namespace
{

struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool overflow = false;
    std::vector<std::pair<std::string, std::string>> headers; // of the last answer (after redirects)
    std::size_t headerBytes = 0;
};

// The answer's header lines as name and value; a new status line (a redirect's next answer) starts
// them afresh. Held to the body's cap as well.
std::size_t WriteHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    sink->headerBytes += n;
    if (sink->headerBytes > sink->cap) {
        sink->overflow = true;
        return 0;
    }
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        sink->headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos)
        return n;
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    sink->headers.emplace_back(line.substr(0, colon),
                               first == std::string::npos ? std::string() : value.substr(first));
    return n;
}

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body.size() + n > sink->cap) {
        sink->overflow = true;
        return 0; // makes libcurl abort the transfer
    }
    sink->body.append(data, n);
    return n;
}

// The few libcurl entry points we use, resolved once from the library opened at the first request.
struct CurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
};

const CurlApi& Curl()
{
    static const CurlApi api = [] {
        static SharedLibrary library(SharedLibrary::Known::Curl, SharedLibrary::Lookup::OwnFirst);
        CurlApi a{};
        library.Resolve(a.global_init, "curl_global_init");
        library.Resolve(a.easy_init, "curl_easy_init");
        library.Resolve(a.easy_setopt, "curl_easy_setopt");
        library.Resolve(a.easy_getinfo, "curl_easy_getinfo");
        library.Resolve(a.easy_cleanup, "curl_easy_cleanup");
        library.Resolve(a.easy_perform, "curl_easy_perform");
        library.Resolve(a.easy_strerror, "curl_easy_strerror");
        library.Resolve(a.slist_append, "curl_slist_append");
        library.Resolve(a.slist_free_all, "curl_slist_free_all");
        library.Resolve(a.multi_init, "curl_multi_init");
        library.Resolve(a.multi_setopt, "curl_multi_setopt");
        library.Resolve(a.multi_add_handle, "curl_multi_add_handle");
        library.Resolve(a.multi_remove_handle, "curl_multi_remove_handle");
        library.Resolve(a.multi_socket_action, "curl_multi_socket_action");
        library.Resolve(a.multi_info_read, "curl_multi_info_read");
        library.Resolve(a.multi_cleanup, "curl_multi_cleanup");
        a.global_init(CURL_GLOBAL_DEFAULT);
        return a;
    }();
    return api;
}

CURL* Handle(void* p)
{
    return static_cast<CURL*>(p);
}

Q_LOGGING_CATEGORY(lcHttp, "snipwell.http", QtWarningMsg)

} // namespace

namespace
{

bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Parameters are sent as held; a byte that cannot stand raw in a request line (a blank, a control
// character, a non-ASCII byte) travels percent-escaped, which the server reads back as the same byte.
std::string WireUrl(const std::string& url)
{
    std::string wire;
    wire.reserve(url.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : url) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F) {
            wire += '%';
            wire += hex[b >> 4];
            wire += hex[b & 0x0F];
        } else {
            wire += ch;
        }
    }
    return wire;
}

struct HeaderList {
    curl_slist* list = nullptr;
    void Reset()
    {
        if (list)
            Curl().slist_free_all(list);
        list = nullptr;
    }
    ~HeaderList() { Reset(); }
};

} // namespace

// The multi handle with what drives it from Qt's event loop, and the one request under way.
struct HttpClient::Transfer {
    CURLM* multi = nullptr;
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    std::map<curl_socket_t, Watch> watches;
    QTimer timer;
    QObject context; // queued completions die with it
    HttpClient* owner = nullptr;

    // The request under way.
    bool busy = false;
    Sink sink;
    HeaderList headers;
    std::string wire;
    std::string body;
    Completion done;

    // Notifiers are kept per socket and only switched off and on, never deleted while the client
    // lives: a kept-alive connection comes back on the same socket for every request, and a notifier
    // handed to deleteLater() from a nested event loop may wait long to go.
    static void Switch(QSocketNotifier*& notifier, Transfer* self, curl_socket_t fd,
                       QSocketNotifier::Type type, int flag, bool on)
    {
        if (!notifier) {
            if (!on)
                return;
            notifier = new QSocketNotifier(static_cast<qintptr>(fd), type, &self->context);
            QObject::connect(notifier, &QSocketNotifier::activated, &self->context,
                             [self, fd, flag] { self->Drive(fd, flag); });
            return;
        }
        if (notifier->isEnabled() != on)
            notifier->setEnabled(on);
    }

    static int OnSocket(CURL*, curl_socket_t fd, int what, void* user, void*)
    {
        auto* self = static_cast<Transfer*>(user);
        Watch& watch = self->watches[fd];
        const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        Switch(watch.read, self, fd, QSocketNotifier::Read, CURL_CSELECT_IN, in);
        Switch(watch.write, self, fd, QSocketNotifier::Write, CURL_CSELECT_OUT, out);
        return 0;
    }

    static int OnTimer(CURLM*, long timeoutMs, void* user)
    {
        auto* self = static_cast<Transfer*>(user);
        if (timeoutMs < 0)
            self->timer.stop();
        else
            self->timer.start(static_cast<int>(std::min<long>(timeoutMs, INT32_MAX)));
        return 0;
    }

    void Drive(curl_socket_t fd, int flags)
    {
        int running = 0;
        Curl().multi_socket_action(multi, fd, flags, &running);
        int left = 0;
        std::optional<CURLcode> result;
        while (CURLMsg* message = Curl().multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && busy)
                result = message->data.result;
        // Out of libcurl's calls by now: the completion may open a modal box or start the next request.
        if (result)
            owner->Finished(*result);
    }
};

HttpClient::HttpClient() = default;

namespace
{

int CloseOnExec(void* /*data*/, curl_socket_t socket, curlsocktype /*purpose*/)
{
    KeepSocketFromChildren(std::intptr_t(socket));
    return CURL_SOCKOPT_OK;
}

} // namespace

void HttpClient::Open()
{
    // Made at the first request, not at start-up: TLS set-up is not free, and many runs never ask.
    if (curl_ && transfer_)
        return;
    if (curl_) // an earlier Open() failed half-way
        Curl().easy_cleanup(Handle(curl_));
    curl_ = Curl().easy_init();
    if (!curl_)
        throw sys::Exception("Cannot create an HTTP client");
    CURL* c = Handle(curl_);
    Curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl().easy_setopt(c, CURLOPT_USERAGENT, "Snipwell/1.1");
    Curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    Curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, &WriteHeader);
    Curl().easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &CloseOnExec);
    static_assert(std::is_same_v<curl_off_t, std::int64_t>);
    Curl().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HttpClient::Progress);
    ApplyLimits();

    transfer_ = std::make_unique<Transfer>();
    Transfer& t = *transfer_;
    t.owner = this;
    t.multi = Curl().multi_init();
    if (!t.multi)
        throw sys::Exception("Cannot create an HTTP client");
    t.timer.setSingleShot(true);
    QObject::connect(&t.timer, &QTimer::timeout, &t.context, [&t] { t.Drive(CURL_SOCKET_TIMEOUT, 0); });
    Curl().multi_setopt(t.multi, CURLMOPT_SOCKETFUNCTION, &Transfer::OnSocket);
    Curl().multi_setopt(t.multi, CURLMOPT_SOCKETDATA, &t);
    Curl().multi_setopt(t.multi, CURLMOPT_TIMERFUNCTION, &Transfer::OnTimer);
    Curl().multi_setopt(t.multi, CURLMOPT_TIMERDATA, &t);
}

HttpClient::~HttpClient()
{
    if (!curl_)
        return;
    Abort();
    if (transfer_ && transfer_->multi)
        Curl().multi_cleanup(transfer_->multi);
    if (transfer_) {
        for (auto& [fd, watch] : transfer_->watches) {
            delete watch.read;
            delete watch.write;
        }
        transfer_->watches.clear();
    }
    Curl().easy_cleanup(Handle(curl_));
}

void HttpClient::SetLimits(const Limits& limits)
{
    limits_ = limits;
    if (curl_)
        ApplyLimits();
}

void HttpClient::ApplyLimits()
{
    CURL* c = Handle(curl_);
    Curl().easy_setopt(c, CURLOPT_MAXREDIRS, limits_.maxRedirects);
    Curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
    Curl().easy_setopt(c, CURLOPT_TIMEOUT_MS, limits_.totalTimeoutMs);
    if (!limits_.caFile.empty())
        Curl().easy_setopt(c, CURLOPT_CAINFO, limits_.caFile.c_str());
}

void HttpClient::Start(const Request& request, Completion done)
{
    Prepare(request, std::move(done));
    Transfer& t = *transfer_;
    CURL* c = Handle(curl_);
    t.busy = true;
    if (Curl().multi_add_handle(t.multi, c) != CURLM_OK) {
        t.busy = false;
        t.done = nullptr;
        throw sys::Exception("Cannot start the request");
    }
    // Adding the handle asked for a timeout of 0; starting the transfer now saves a trip through the
    // loop. A transfer that fails at once (say, a malformed address) completes inside this call.
    t.timer.stop();
    t.Drive(CURL_SOCKET_TIMEOUT, 0);
}

void HttpClient::Perform(const Request& request, Completion done)
{
    Prepare(request, std::move(done));
    transfer_->busy = true;
    inPerform_ = true;
    const CURLcode rc = Curl().easy_perform(Handle(curl_));
    inPerform_ = false;
    Finished(rc);
}

bool HttpClient::CarriesCredential(const Request& request)
{
    const auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // Any header but those that describe the content: a service's key travels in a header of its own
    // choosing (Authorization, X-Api-Key, X-API-KEY...).
    for (const std::string& header : request.headers) {
        const std::string name = lower(std::string_view(header).substr(0, header.find(':')));
        if (name != "accept" && name != "content-type" && name != "user-agent" && name != "accept-language")
            return true;
    }
    // A query parameter or form field named as credentials are (Bitly's login and apiKey, YOURLS's
    // signature, a password).
    const auto named = [&](std::string_view pairs) {
        for (std::size_t at = 0; at <= pairs.size();) {
            const std::size_t end = std::min(pairs.find('&', at), pairs.size());
            const std::string name = lower(pairs.substr(at, std::min(pairs.find('=', at), end) - at));
            for (const char* word : {"key", "token", "secret", "signature", "auth", "pass", "login", "user"})
                if (name.find(word) != std::string::npos)
                    return true;
            at = end + 1;
        }
        return false;
    };
    const std::size_t query = request.url.find('?');
    const std::string_view url(request.url);
    if (query != std::string::npos && named(url.substr(query + 1, url.find('#', query) - query - 1)))
        return true;
    return !request.body.empty() && named(request.body);
}

void HttpClient::Prepare(const Request& request, Completion done)
{
    if (Busy())
        throw sys::Exception("A request is already under way");
    Open();
    CURL* c = Handle(curl_);
    const bool get = request.method == "GET";
    const bool head = request.method == "HEAD";
    const bool post = request.method == "POST";
    const bool custom = request.method == "PUT" || request.method == "PATCH" || request.method == "DELETE";
    if (!get && !head && !post && !custom)
        throw sys::Exception("Unsupported HTTP method");

    // The last line of defence whatever the caller did: a scheme libcurl would have to guess (it guesses
    // plain http, and a key would travel unencrypted), or a header that a line break would split in two.
    const bool https = StartsWithNoCase(request.url, "https://");
    if (!https && !StartsWithNoCase(request.url, "http://"))
        throw sys::Exception("The address does not start with http:// or https://");
    for (const std::string& header : request.headers)
        if (header.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw sys::Exception("A request header holds a line break or a NUL character");

    Transfer& t = *transfer_;
    t.sink = Sink{};
    t.sink.cap = limits_.maxBodyBytes;
    t.headers.Reset();
    for (const std::string& header : request.headers) {
        curl_slist* grown = Curl().slist_append(t.headers.list, header.c_str());
        if (!grown)
            throw sys::Exception("Cannot build the request headers");
        t.headers.list = grown;
    }
    // libcurl keeps pointers to these until the transfer ends.
    t.wire = WireUrl(request.url);
    t.body = request.body;
    Curl().easy_setopt(c, CURLOPT_URL, t.wire.c_str());
    const bool withBody = post || (custom && (request.method != "DELETE" || !t.body.empty()));
    if (withBody) {
        Curl().easy_setopt(c, CURLOPT_NOBODY, 0L);
        Curl().easy_setopt(c, CURLOPT_POST, 1L);
        Curl().easy_setopt(c, CURLOPT_POSTFIELDS, t.body.data());
        Curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    } else {
        Curl().easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // HTTPGET clears NOBODY; only a HEAD sets it again.
    if (head)
        Curl().easy_setopt(c, CURLOPT_NOBODY, 1L);
    // The handle is reused: a method set for one request must not stay for the next.
    Curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, custom ? request.method.c_str() : nullptr);
    // A request carrying a credential follows no redirect, whoever built it: libcurl would send its
    // headers on to whatever host the answer names.
    const bool follow = get && request.followRedirects && !CarriesCredential(request);
    Curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    Curl().easy_setopt(c, CURLOPT_HEADERDATA, &t.sink);
    // What started encrypted stays encrypted: an https request follows no redirect to plain http.
    Curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    Curl().easy_setopt(c, CURLOPT_HTTPHEADER, t.headers.list);
    Curl().easy_setopt(c, CURLOPT_WRITEDATA, &t.sink);
    // A transfer that another thread cancels (its owner's going) stops at libcurl's next progress check.
    Curl().easy_setopt(c, CURLOPT_NOPROGRESS, cancel_ || whileWaiting_ ? 0L : 1L);
    Curl().easy_setopt(c, CURLOPT_XFERINFODATA, this);
    t.done = std::move(done);
}

void HttpClient::SetCancel(std::shared_ptr<const std::atomic<bool>> cancel)
{
    cancel_ = std::move(cancel);
}

void HttpClient::WhileNextWaits(std::function<void()> work)
{
    whileWaiting_ = std::move(work);
}

int HttpClient::Progress(void* client, std::int64_t, std::int64_t downloaded, std::int64_t uploadTotal,
                         std::int64_t uploaded)
{
    auto* self = static_cast<HttpClient*>(client);
    // The request out (its size known once it is sent) and nothing of the answer in yet.
    long sent = 0;
    if (self->whileWaiting_ && uploaded >= uploadTotal && downloaded == 0 &&
        Curl().easy_getinfo(Handle(self->curl_), CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0) {
        const std::function<void()> work = std::move(self->whileWaiting_);
        self->whileWaiting_ = nullptr;
        try {
            work();
        } catch (const std::exception& e) {
            qCWarning(lcHttp, "while waiting: %s", e.what());
        }
    }
    return self->cancel_ && self->cancel_->load() ? 1 : 0;
}

bool HttpClient::Busy() const
{
    return transfer_ && transfer_->busy;
}

void HttpClient::Abort()
{
    if (!Busy())
        return;
    Transfer& t = *transfer_;
    t.busy = false;
    t.done = nullptr;
    Curl().multi_remove_handle(t.multi, Handle(curl_));
    Curl().easy_setopt(Handle(curl_), CURLOPT_HTTPHEADER, nullptr);
    t.headers.Reset();
}

namespace
{

// "host:port" of an address, without the user part, the path or the query.
std::string HostAndPort(std::string_view url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return QCoreApplication::translate("sys::HttpClient", "the server").toStdString();
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    if (rest.empty())
        return QCoreApplication::translate("sys::HttpClient", "the server").toStdString();
    std::string where(rest);
    const bool hasPort =
        where.front() == '[' ? where.find("]:") != std::string::npos : where.find(':') != std::string::npos;
    if (!hasPort)
        where += url.substr(0, scheme) == "https" ? ":443" : ":80";
    return where;
}

std::string Seconds(long ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

// A cause in the language the application speaks, its %1, %2... filled in order.
std::string Said(const char* text, std::initializer_list<std::string> parts)
{
    QString said = QCoreApplication::translate("sys::HttpClient", text);
    for (const std::string& part : parts)
        said = said.arg(QString::fromStdString(part));
    return said.toStdString();
}

} // namespace

HttpClient::Failure HttpClient::Describe(int curlCode, void* handle, const Limits& limits)
{
    CURL* c = Handle(handle);
    const auto rc = static_cast<CURLcode>(curlCode);
    const char* url = nullptr;
    Curl().easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url);
    const std::string where = HostAndPort(url ? url : "");
    const std::string host = where.substr(0, where.rfind(':'));
    long osError = 0;
    Curl().easy_getinfo(c, CURLINFO_OS_ERRNO, &osError);
    curl_off_t connected = 0;
    Curl().easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
    const std::string library = Curl().easy_strerror(rc);
    using Kind = Failure::Kind;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return {Kind::Resolve,
                Said(QT_TRANSLATE_NOOP(
                         "sys::HttpClient",
                         "Could not find the server %1 (the name does not resolve) — is the address "
                         "right?"),
                     {host})};
    case CURLE_COULDNT_CONNECT: {
        const char* why =
            osError == ECONNREFUSED   ? QT_TRANSLATE_NOOP("sys::HttpClient", "connection refused")
            : osError == EHOSTUNREACH ? QT_TRANSLATE_NOOP("sys::HttpClient", "no route to the host")
            : osError == ENETUNREACH  ? QT_TRANSLATE_NOOP("sys::HttpClient", "the network is unreachable")
            : osError == ETIMEDOUT    ? QT_TRANSLATE_NOOP("sys::HttpClient", "no reply")
                                      : QT_TRANSLATE_NOOP("sys::HttpClient", "no connection");
        return {Kind::Connect,
                Said(QT_TRANSLATE_NOOP("sys::HttpClient", "Could not reach %1 (%2) — is the server running?"),
                     {where, Said(why, {})})};
    }
    case CURLE_OPERATION_TIMEDOUT:
        if (connected == 0)
            return {Kind::Timeout,
                    Said(QT_TRANSLATE_NOOP("sys::HttpClient", "Could not reach %1 within %2 — is "
                                                              "the server running, and the address "
                                                              "right?"),
                         {where, Seconds(limits.connectTimeoutMs)})};
        return {Kind::Timeout, Said(QT_TRANSLATE_NOOP("sys::HttpClient", "No answer from %1 within %2"),
                                    {where, Seconds(limits.totalTimeoutMs)})};
    case CURLE_PEER_FAILED_VERIFICATION:
        return {Kind::Tls,
                Said(QT_TRANSLATE_NOOP("sys::HttpClient", "The certificate of %1 is not trusted"), {host})};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        return {Kind::Tls,
                Said(QT_TRANSLATE_NOOP("sys::HttpClient", "No secure connection to %1 could be made (%2)"),
                     {where, library})};
    case CURLE_TOO_MANY_REDIRECTS:
        return {Kind::Transfer,
                Said(QT_TRANSLATE_NOOP("sys::HttpClient", "%1 sent the request on too many times"), {where})};
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {Kind::Transfer,
                Said(QT_TRANSLATE_NOOP("sys::HttpClient", "%1 sent the request on to an address "
                                                          "that is not http or https"),
                     {where})};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return {Kind::Transfer, Said(QT_TRANSLATE_NOOP("sys::HttpClient", "The connection to %1 broke off "
                                                                          "before the answer was in"),
                                     {where})};
    default:
        // libcurl's own words go to the log; the user gets where it happened.
        qWarning("transfer failed: %s", library.c_str());
        return {Kind::Transfer,
                Said(QT_TRANSLATE_NOOP("sys::HttpClient", "The exchange with %1 failed"), {where})};
    }
}

void HttpClient::Finished(int curlCode)
{
    whileWaiting_ = nullptr; // for this request alone, run or not
    Transfer& t = *transfer_;
    CURL* c = Handle(curl_);
    const auto rc = static_cast<CURLcode>(curlCode);
    if (!inPerform_)
        Curl().multi_remove_handle(t.multi, c);
    // The list dies with this transfer; the handle must not keep pointing at it.
    Curl().easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    t.headers.Reset();
    t.busy = false;

    long connects = 0;
    if (Curl().easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
        connectionsOpened_ += connects;

    Failure error;
    Response response;
    if (t.sink.overflow) {
        error = {Failure::Kind::TooLarge,
                 "The answer is larger than " + std::to_string(limits_.maxBodyBytes) + " bytes"};
    } else if (rc != CURLE_OK) {
        error = Describe(curlCode, curl_, limits_);
    } else {
        Curl().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        const char* type = nullptr;
        if (Curl().easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            response.contentType = type;
        response.body = std::move(t.sink.body);
        response.headers = std::move(t.sink.headers);
        const char* url = nullptr;
        if (Curl().easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            response.url = url;
    }
    Completion done = std::move(t.done);
    t.done = nullptr;
    if (done)
        done(error.kind == Failure::Kind::None ? &response : nullptr, error);
}

} // namespace sys
