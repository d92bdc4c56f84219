#include "platform/HttpClient.h"

#include "toolkit/SysUtils.h"

#include <curl/curl.h>
#include <mutex>

namespace platform
{

namespace
{

struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool overflow = false;
};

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

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Handle(void* p)
{
    return static_cast<CURL*>(p);
}

} // namespace

HttpClient::HttpClient()
{
    GlobalInit();
    curl_ = curl_easy_init();
    if (!curl_)
        throw toolkit::Exception("Cannot create an HTTP client");
    CURL* c = Handle(curl_);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Snipwell/1.0");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    SetLimits(limits_);
}

HttpClient::~HttpClient()
{
    curl_easy_cleanup(Handle(curl_));
}

void HttpClient::SetLimits(const Limits& limits)
{
    limits_ = limits;
    CURL* c = Handle(curl_);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits_.maxRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits_.totalTimeoutMs);
}

std::string HttpClient::Get(const std::string& url)
{
    CURL* c = Handle(curl_);

    // Credentials are sent as held; a byte that cannot stand raw in a request line (a blank, a control
    // character, a non-ASCII byte) travels percent-escaped, which the server reads back as the same byte.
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

    Sink sink;
    sink.cap = limits_.maxBodyBytes;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, wire.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    long connects = 0;
    if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
        connectionsOpened_ += connects;

    if (sink.overflow)
        throw toolkit::Exception("The answer is larger than " + std::to_string(limits_.maxBodyBytes) +
                                 " bytes");
    if (rc != CURLE_OK)
        throw toolkit::Exception(std::string(curl_easy_strerror(rc)) +
                                 (error[0] ? std::string(": ") + error : ""));

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        throw toolkit::Exception("HTTP error " + std::to_string(status));
    return std::move(sink.body);
}

} // namespace platform
