/*
 * Runs blocking HTTP requests through libcurl, whose functions are looked up at run time. The
 * first Perform makes the easy handle through Open; later requests reuse it, so Perform sets anew
 * whatever can differ between a GET and a POST. The answer collects in a Sink on Perform's stack,
 * filled by WriteBody from inside easy_perform. Because the handle and its options are shared, one
 * client can serve only one request at a time.
 */
#include "platform/HttpClient.h"

#include "platform/SharedLibrary.h"
#include "toolkit/SysUtils.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace platform
{

namespace
{

struct Sink {
    std::string body;
    std::size_t cap = 0;
    // libcurl reports a refused write only as a general write error, so the real cause is kept
    // here for Perform.
    bool overflow = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // A chunk is refused whole, not cut: with a cap of 10, 8 bytes held and 4 arriving, 12 is over
    // and the body stays at 8. A total of exactly the cap passes.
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
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

const CurlApi& Curl()
{
    // A function-local static is set up once even when threads race for it, and an exception
    // leaving the lambda makes the next call try again.
    static const CurlApi api = [] {
        // Static as well, so the library object outlives the lambda along with the pointers taken
        // from it.
        static SharedLibrary library({"libcurl.so.4", "libcurl-gnutls.so.4"});
        CurlApi a{};
        library.Resolve(a.global_init, "curl_global_init");
        library.Resolve(a.easy_init, "curl_easy_init");
        library.Resolve(a.easy_setopt, "curl_easy_setopt");
        library.Resolve(a.easy_perform, "curl_easy_perform");
        library.Resolve(a.easy_getinfo, "curl_easy_getinfo");
        library.Resolve(a.easy_cleanup, "curl_easy_cleanup");
        library.Resolve(a.easy_strerror, "curl_easy_strerror");
        library.Resolve(a.slist_append, "curl_slist_append");
        library.Resolve(a.slist_free_all, "curl_slist_free_all");
        // The other libcurl calls go through Curl(), so none of them can run ahead of this set-up.
        a.global_init(CURL_GLOBAL_DEFAULT);
        return a;
    }();
    return api;
}

CURL* Handle(void* p)
{
    return static_cast<CURL*>(p);
}

} // namespace

HttpClient::HttpClient() = default;

void HttpClient::Open()
{
    // Made at the first request, not at start-up: TLS set-up is not free, and many runs never ask.
    if (curl_)
        return;
    curl_ = Curl().easy_init();
    if (!curl_)
        throw toolkit::Exception("Cannot create an HTTP client");
    CURL* c = Handle(curl_);
    Curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, which would act on the whole process, for its timeouts.
    Curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate names the host being contacted; VERIFYPEER alone
    // checks only who signed it.
    Curl().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl().easy_setopt(c, CURLOPT_USERAGENT, "Snipwell/1.0");
    Curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    // Limits set while there was no handle take effect here.
    ApplyLimits();
}

HttpClient::~HttpClient()
{
    if (curl_)
        Curl().easy_cleanup(Handle(curl_));
}

void HttpClient::SetLimits(const Limits& limits)
{
    limits_ = limits;
    if (curl_)
        ApplyLimits();
}

// Needs an open handle. The body cap is not a libcurl option here: Perform copies it into each
// Sink, so a new cap counts from the next request.
void HttpClient::ApplyLimits()
{
    CURL* c = Handle(curl_);
    Curl().easy_setopt(c, CURLOPT_MAXREDIRS, limits_.maxRedirects);
    Curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
    Curl().easy_setopt(c, CURLOPT_TIMEOUT_MS, limits_.totalTimeoutMs);
}

namespace
{

// Credentials are sent as held; a byte that cannot stand raw in a request line (a blank, a control
// character, a non-ASCII byte) travels percent-escaped, which the server reads back as the same byte.
std::string WireUrl(const std::string& url)
{
    std::string wire;
    wire.reserve(url.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : url) {
        const auto b = static_cast<unsigned char>(ch);
        // A blank (0x20) becomes %20 and the byte 0xE9 becomes %E9, high half first. The percent
        // sign itself passes unchanged, so a URL that is already escaped is not escaped twice.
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
    ~HeaderList()
    {
        if (list)
            Curl().slist_free_all(list);
    }
};

} // namespace

HttpClient::Response HttpClient::Perform(const Request& request)
{
    Open();
    CURL* c = Handle(curl_);
    const bool post = request.method == "POST";
    if (!post && request.method != "GET")
        throw toolkit::Exception("Unsupported HTTP method");

    HeaderList headers;
    for (const std::string& header : request.headers) {
        // On failure slist_append returns null and leaves the old list alone; overwriting
        // headers.list at once would lose the nodes its destructor has to free.
        curl_slist* grown = Curl().slist_append(headers.list, header.c_str());
        if (!grown)
            throw toolkit::Exception("Cannot build the request headers");
        headers.list = grown;
    }
    const std::string wire = WireUrl(request.url);

    Sink sink;
    sink.cap = limits_.maxBodyBytes;
    char error[CURL_ERROR_SIZE] = {0};
    Curl().easy_setopt(c, CURLOPT_URL, wire.c_str());
    if (post) {
        Curl().easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so the body must live until easy_perform
        // returns. The size is given separately because the body may contain zero bytes.
        Curl().easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        Curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        // Also turns the handle back from a POST made earlier.
        Curl().easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    Curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, post ? 0L : 1L);
    Curl().easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    Curl().easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    Curl().easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = Curl().easy_perform(c);
    // The buffer is a local array, so the handle must let go of it; the text already in it is
    // still read below.
    Curl().easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    // The list dies with this call; the handle must not keep pointing at it.
    Curl().easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);

    long connects = 0;
    // Counts the connections this transfer had to open, 0 when an old one was reused. It comes
    // before the throws, so failed transfers count too.
    if (Curl().easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
        connectionsOpened_ += connects;

    // Tested before rc, because a refused write also sets rc and would be reported less exactly.
    if (sink.overflow)
        throw toolkit::Exception("The answer is larger than " + std::to_string(limits_.maxBodyBytes) +
                                 " bytes");
    if (rc != CURLE_OK)
        throw toolkit::Exception(std::string(Curl().easy_strerror(rc)) +
                                 (error[0] ? std::string(": ") + error : ""));

    Response response;
    Curl().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    const char* type = nullptr;
    // The string belongs to the handle and is null when the server sent no Content-Type, hence the
    // test and the copy.
    if (Curl().easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    response.body = std::move(sink.body);
    return response;
}

std::string HttpClient::Get(const std::string& url)
{
    Response response = Perform({"GET", url, {}, {}});
    if (response.status >= 400)
        throw toolkit::Exception("HTTP error " + std::to_string(response.status));
    // A member of a local is not moved by a plain return, so without std::move the body would be
    // copied.
    return std::move(response.body);
}

} // namespace platform
