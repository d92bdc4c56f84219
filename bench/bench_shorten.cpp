// SPDX-License-Identifier: GPL-3.0-or-later
// Request path and encoder figures, run by hand:
//   build/bench/bench_shorten [requests] [soak requests]
// Prints, against one loopback server in one run: ShortenUrl round trip against a bare libcurl GET plus
// libxml2 parse of the same answer (ratio), the connections opened for all requests, and the encoder's
// throughput on a 2 KiB link; the same for the Bitly v4 JSON POST against a bare libcurl POST plus a
// JSON parse; then a soak with resident memory and open descriptors every tenth.
#include "TestServer.h"
#include "TestSupport.h"
#include "app/untMain.h"
#include "engine/QueryEncoding.h"
#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <libxml/parser.h>

using Clock = std::chrono::steady_clock;

namespace
{

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

long OpenDescriptors()
{
    long n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int rounds = 10;
    const int soakRequests = argc > 2 ? std::max(10, std::atoi(argv[2])) : 10000;

    TestServer server;
    server.SetBody(SuccessAnswer());
    QTemporaryDir dir;
    const std::string pref = dir.filePath("pref.xml").toStdString();
    std::ofstream(pref) << "<settings><login>bench</login><apikey>R_benchkey</apikey></settings>";
    toolkit::SetMessageBoxHook([](toolkit::BoxKind, const std::string&, const std::string& text) {
        std::fprintf(stderr, "unexpected box: %s\n", text.c_str());
        std::exit(1);
    });

    app::TfrmMain window(testsupport::Environment(dir.path(), server.BaseAddress()));

    const std::string longUrl = "http://www.test.com/some/long/path?with=query&and=more";
    const std::string url = server.BaseAddress() +
                            "/v3/shorten?login=bench&apiKey=R_benchkey&longUrl=" + EncodeQueryValue(longUrl) +
                            "&format=xml";
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    auto ours = [&] {
        std::string link = longUrl;
        if (testsupport::Shorten(window, link).empty())
            std::exit(1);
    };
    auto bare = [&] {
        body.clear();
        if (curl_easy_perform(curl) != CURLE_OK)
            std::exit(1);
        xmlDocPtr doc = xmlReadMemory(body.data(), int(body.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!doc)
            std::exit(1);
        xmlFreeDoc(doc);
    };
    for (int i = 0; i < 50; ++i) {
        ours();
        bare();
    }

    // Interleaved rounds, so both sides see the same machine load.
    std::vector<double> oursUs, bareUs;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < requests / rounds; ++i)
            ours();
        auto t1 = Clock::now();
        for (int i = 0; i < requests / rounds; ++i)
            bare();
        auto t2 = Clock::now();
        oursUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / (requests / rounds));
        bareUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / (requests / rounds));
    }
    const long connections = window.ConnectionsOpened();
    curl_easy_cleanup(curl);

    // Encoder: a 2 KiB link of mixed kept and escaped bytes.
    std::string link;
    while (link.size() < 2048)
        link += "http://example.com/путь/a b-c.d?q=1&r=~x_";
    link.resize(2048);
    std::size_t sink = 0;
    const auto e0 = Clock::now();
    std::size_t encoded = 0;
    while (Clock::now() - e0 < std::chrono::milliseconds(1000)) {
        for (int i = 0; i < 1000; ++i) {
            sink += EncodeQueryValue(link).size();
            encoded += link.size();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - e0).count();

    const double ratio = Median(oursUs) / Median(bareUs);
    std::printf("ShortenUrl round trip     %8.1f us (median of %d rounds x %d)\n", Median(oursUs), rounds,
                requests / rounds);
    std::printf("bare libcurl + libxml2    %8.1f us\n", Median(bareUs));
    std::printf("ratio                     %8.3f   (target <= 1.10)\n", ratio);
    std::printf("connections opened for %d requests: %ld (target 1)\n", requests + 50, connections);
    std::printf("encoder, 2 KiB link       %8.0f MB/s (target >= 1000)  [%zu]\n", encoded / seconds / 1e6,
                sink % 10);

    // Bitly v4: a JSON POST with the token in a header, against a bare libcurl POST plus a JSON parse.
    {
        server.SetAnswer(testsupport::SuccessFor("bitly-v4", "https://bit.ly/x"));
        QTemporaryDir v4dir;
        std::ofstream(v4dir.filePath("pref.xml").toStdString())
            << testsupport::PrefFor("bitly-v4", "", "", "T0ken");
        app::TfrmMain v4(testsupport::Environment(v4dir.path(), server.BaseAddress()));
        const std::string postUrl = server.BaseAddress() + "/v4/shorten";
        const std::string postBody = "{\"long_url\":\"" + longUrl + "\"}";
        CURL* post = curl_easy_init();
        curl_slist* headers = nullptr;
        for (const char* h :
             {"Authorization: Bearer T0ken", "Content-Type: application/json", "Accept: application/json"})
            headers = curl_slist_append(headers, h);
        curl_easy_setopt(post, CURLOPT_URL, postUrl.c_str());
        curl_easy_setopt(post, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(post, CURLOPT_POSTFIELDS, postBody.c_str());
        curl_easy_setopt(post, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(post, CURLOPT_WRITEDATA, &body);
        auto oursV4 = [&] {
            std::string v4Link = longUrl;
            if (testsupport::Shorten(v4, v4Link).empty())
                std::exit(1);
        };
        auto bareV4 = [&] {
            body.clear();
            if (curl_easy_perform(post) != CURLE_OK)
                std::exit(1);
            if (QJsonDocument::fromJson(QByteArray::fromStdString(body))
                    .object()
                    .value("link")
                    .toString()
                    .isEmpty())
                std::exit(1);
        };
        for (int i = 0; i < 50; ++i) {
            oursV4();
            bareV4();
        }
        std::vector<double> oursV4Us, bareV4Us;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = Clock::now();
            for (int i = 0; i < requests / rounds; ++i)
                oursV4();
            auto t1 = Clock::now();
            for (int i = 0; i < requests / rounds; ++i)
                bareV4();
            auto t2 = Clock::now();
            oursV4Us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() /
                               (requests / rounds));
            bareV4Us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() /
                               (requests / rounds));
        }
        curl_slist_free_all(headers);
        curl_easy_cleanup(post);
        std::printf("Bitly v4 POST round trip  %8.1f us\n", Median(oursV4Us));
        std::printf("bare libcurl POST + JSON  %8.1f us\n", Median(bareV4Us));
        std::printf("ratio                     %8.3f   (target <= 1.10)\n",
                    Median(oursV4Us) / Median(bareV4Us));
        std::printf("connections opened for %d requests: %ld (target 1)\n", requests + 50,
                    v4.ConnectionsOpened());
        server.SetBody(SuccessAnswer());
    }

    // Soak: resident memory and open descriptors must stay flat over many requests.
    std::printf("soak, %d requests:\n", soakRequests);
    for (int i = 1; i <= soakRequests; ++i) {
        ours();
        // The server in this same process logs every request; keep its log from counting as ours.
        if (i % 100 == 0)
            server.ClearTargets();
        if (i % (soakRequests / 10) == 0)
            std::printf("  %6d requests  VmRSS %6ld KiB  open fds %ld  connections %ld\n", i,
                        testsupport::ResidentKb(), OpenDescriptors(), window.ConnectionsOpened());
    }
    return 0;
}
