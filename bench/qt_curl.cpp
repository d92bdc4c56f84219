// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for one link from a program built on Qt: a process that links Qt Core and libcurl and
// nothing else, sends one POST and reads the answer with QJsonDocument, as `snipwell shorten` does.
//   qt_curl URL KEY LINK
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <curl/curl.h>
#include <string>

namespace
{

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: qt_curl URL KEY LINK\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, (std::string("X-Api-Key: ") + argv[2]).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    const std::string body = QJsonDocument(QJsonObject{{"longUrl", QString::fromUtf8(argv[3])}})
                                 .toJson(QJsonDocument::Compact)
                                 .toStdString();
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, argv[1]);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    const bool sent = curl_easy_perform(c) == CURLE_OK;
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (!sent)
        return 1;
    std::printf("%s\n", QJsonDocument::fromJson(QByteArray::fromStdString(answer))
                            .object()
                            .value("shortUrl")
                            .toString()
                            .toUtf8()
                            .constData());
    return 0;
}
