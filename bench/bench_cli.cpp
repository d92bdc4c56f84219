// SPDX-License-Identifier: GPL-3.0-or-later
// `snipwell shorten` on a bulk run, run by hand:
//   build/bench/bench_cli [links] [rounds]
// Feeds the links (1,000 by default) on standard input to the real program (the loopback build, from a
// folder of its own with a Shlink account beside it) and times the whole process; against it, this
// program started again with --bare, which sends the same POSTs with one reused libcurl handle and
// reads each answer with QJsonDocument. Both are processes, so both pay for starting; the rounds
// alternate, and the medians and their ratio are printed (the history off, since bare libcurl keeps
// none); then the same run with the history kept, against bare libcurl that also writes each link to a
// bare SQLite file (--bare ... DB): WAL, synchronous=NORMAL, one prepared INSERT, one transaction,
// closed at the end. That is the floor for a history on SQLite: its commit and the syncs of the
// checkpoint at close are paid by both, and on a slow disk they are most of what a history costs.
#include "TestServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <sqlite3.h>

using Clock = std::chrono::steady_clock;

namespace
{

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A bare SQLite file kept as lean as SQLite allows: what a history costs before any design of ours.
class BareHistory
{
public:
    explicit BareHistory(const char* path)
    {
        if (sqlite3_open(path, &db_) != SQLITE_OK ||
            sqlite3_exec(db_,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE IF NOT EXISTS "
                         "links (id INTEGER PRIMARY KEY, made INTEGER, long TEXT, short TEXT); BEGIN",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "INSERT INTO links (made, long, short) VALUES (?, ?, ?)", -1, &insert_,
                               nullptr) != SQLITE_OK)
            Fail();
    }
    ~BareHistory()
    {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    BareHistory(const BareHistory&) = delete;
    BareHistory& operator=(const BareHistory&) = delete;

    void Add(const std::string& longLink, const std::string& shortLink)
    {
        sqlite3_bind_int64(insert_, 1, std::time(nullptr));
        sqlite3_bind_text(insert_, 2, longLink.data(), int(longLink.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert_, 3, shortLink.data(), int(shortLink.size()), SQLITE_STATIC);
        if (!failed_ && sqlite3_step(insert_) != SQLITE_DONE)
            Fail();
        sqlite3_reset(insert_);
    }

    // Committed here, not when closing, so that a floor that kept nothing is not taken for a fast one.
    bool Commit()
    {
        if (!failed_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail();
        return !failed_;
    }

private:
    void Fail()
    {
        std::fprintf(stderr, "bare history: %s\n", sqlite3_errmsg(db_));
        failed_ = true;
    }

    bool failed_ = false;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// The same requests with libcurl alone: one handle, the key in a header, a JSON body, the answer parsed;
// with `db`, each short link also kept in a bare SQLite file.
int Bare(const char* server, const char* key, const char* db)
{
    std::optional<BareHistory> history;
    if (db)
        history.emplace(db);
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, (std::string("X-Api-Key: ") + key).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    const std::string url = std::string(server) + "/rest/v3/short-urls";
    int failed = 0;
    for (std::string link; std::getline(std::cin, link);) {
        if (link.empty())
            continue;
        const std::string body = QJsonDocument(QJsonObject{{"longUrl", QString::fromStdString(link)}})
                                     .toJson(QJsonDocument::Compact)
                                     .toStdString();
        std::string answer;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        if (curl_easy_perform(c) != CURLE_OK) {
            ++failed;
            continue;
        }
        const QString shortLink =
            QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object().value("shortUrl").toString();
        std::cout << shortLink.toStdString() << "\n";
        if (history)
            history->Add(link, shortLink.toStdString());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (history && !history->Commit())
        ++failed;
    return failed ? 1 : 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `program` with `args`, `input` on its standard input; the wall time in milliseconds, or -1.
double TimeRun(const QString& program, const QStringList& args, const QByteArray& input, int expectLines)
{
    QProcess process;
    const auto start = Clock::now();
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return process.readAllStandardOutput().count('\n') == expectLines ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--bare")
        return Bare(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    QCoreApplication app(argc, argv);
    const int links = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    TestServer server;
    server.SetAnswer(testsupport::SuccessFor("shlink", "https://sho.rt/bench"));
    // Two copies of the program, one with the history off (as bare libcurl keeps none), one keeping it
    // in a history file that exists already, as a user's does after the first link.
    QTemporaryDir off, kept;
    for (QTemporaryDir* dir : {&off, &kept}) {
        QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), dir->filePath("snipwell"));
        QFile::setPermissions(dir->filePath("snipwell"),
                              QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
        std::string pref = testsupport::PrefFor("shlink", server.BaseAddress(), "", "K-bench");
        if (dir == &off)
            pref.insert(pref.rfind("</settings>"), "<history>0</history>");
        std::ofstream(dir->filePath("pref.xml").toStdString(), std::ios::trunc) << pref;
    }
    QByteArray input;
    for (int i = 0; i < links; ++i)
        input += "https://example.com/page/" + QByteArray::number(i) + "?ref=bench\n";
    // The history files made before the clock runs.
    TimeRun(kept.filePath("snipwell"), {"shorten"}, "https://example.com/first\n", 1);
    const QStringList bareKeeping{"--bare", QString::fromStdString(server.BaseAddress()), "K-bench",
                                  kept.filePath("bare.sqlite")};
    TimeRun(QCoreApplication::applicationFilePath(), bareKeeping, "https://example.com/first\n", 1);

    // Interleaved, so that what the machine does meanwhile falls on all four alike.
    std::vector<double> ours, bare, keeping, bareKept;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(TimeRun(off.filePath("snipwell"), {"shorten"}, input, links));
        bare.push_back(TimeRun(QCoreApplication::applicationFilePath(),
                               {"--bare", QString::fromStdString(server.BaseAddress()), "K-bench"}, input,
                               links));
        keeping.push_back(TimeRun(kept.filePath("snipwell"), {"shorten"}, input, links));
        bareKept.push_back(TimeRun(QCoreApplication::applicationFilePath(), bareKeeping, input, links));
        if (ours.back() < 0 || bare.back() < 0 || keeping.back() < 0 || bareKept.back() < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
    }
    std::printf("%d links, %d rounds, whole processes, median ms: snipwell shorten %.1f, bare libcurl %.1f, "
                "ratio %.3f; requests seen %zu\n",
                links, rounds, Median(ours), Median(bare), Median(ours) / Median(bare),
                server.RequestCount());
    std::printf("with the history kept: snipwell shorten %.1f ms, ratio %.3f to bare libcurl, %.1f us a link "
                "more than without; bare libcurl + SQLite %.1f ms, ratio %.3f to it\n",
                Median(keeping), Median(keeping) / Median(bare),
                (Median(keeping) - Median(ours)) * 1000.0 / links, Median(bareKept),
                Median(keeping) / Median(bareKept));
    // One link, as a user types it: the whole program against curl(1) sending the same POST.
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        std::printf("one link: curl is not installed\n");
        return 0;
    }
    // Beside curl(1), the same POST from a process that links Qt Core and libcurl and does nothing else
    // (qt_curl): what any program on Qt pays before its first request.
    std::vector<double> one, oneOff, curls, qtBare;
    const QStringList curlArgs{"-s",
                               "-X",
                               "POST",
                               "-H",
                               "X-Api-Key: K-bench",
                               "-H",
                               "Content-Type: application/json",
                               "--data",
                               R"({"longUrl":"https://example.com/one"})",
                               QString::fromStdString(server.BaseAddress()) + "/rest/v3/short-urls",
                               "-w",
                               "\n"};
    for (int round = 0; round < 4 * rounds; ++round) {
        one.push_back(TimeRun(kept.filePath("snipwell"), {"shorten", "https://example.com/one"}, {}, 1));
        oneOff.push_back(TimeRun(off.filePath("snipwell"), {"shorten", "https://example.com/one"}, {}, 1));
        curls.push_back(TimeRun(curl, curlArgs, {}, 1));
        qtBare.push_back(TimeRun(QStringLiteral(SNIPWELL_QT_CURL),
                                 {QString::fromStdString(server.BaseAddress()) + "/rest/v3/short-urls",
                                  "K-bench", "https://example.com/one"},
                                 {}, 1));
        if (one.back() < 0 || oneOff.back() < 0 || curls.back() < 0 || qtBare.back() < 0) {
            std::fprintf(stderr, "a one-link run failed\n");
            return 1;
        }
    }
    std::printf(
        "one link, median of %d: snipwell shorten %.1f ms (history kept), curl %.1f ms, ratio %.3f; "
        "history off %.1f ms (%.3f); Qt Core + libcurl alone %.1f ms (%.3f); history kept against it %.3f "
        "(bound 1.25)\n",
        4 * rounds, Median(one), Median(curls), Median(one) / Median(curls), Median(oneOff),
        Median(oneOff) / Median(curls), Median(qtBare), Median(qtBare) / Median(curls),
        Median(one) / Median(qtBare));
    return 0;
}
