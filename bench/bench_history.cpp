// The history at 100,000 links, on a real SQLite file and a real X display:
//   tests/desktop/desktop-session.sh build/bench/bench_history [rows]
// Fills a fresh file, then prints: inserting one link (each its own transaction, as the program does),
// search as you type (every prefix of a few words, each keystroke a full search for the window), and
// the history window from construction to shown on screen. Medians and 95th percentiles; judges
// nothing.
#include "app/untHistory.h"
#include "engine/History.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace
{

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))];
    };
    std::printf("%-34s n=%-5zu median %8.3f ms   p95 %8.3f ms   max %8.3f ms\n", what, samples.size(),
                at(0.5), at(0.95), samples.back());
}

const char* const kWords[] = {"newsletter", "spring", "launch", "invoice", "github", "docs", "video",
                              "recipe",     "berlin", "offer",  "report",  "slides", "blog", "jobs"};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();

    // The bulk of the file in one transaction, the way a long-used history would have grown.
    {
        engine::History history(path);
        history.Add({0, 1, "https://example.com/first", "https://s.io/first", "shlink"});
    }
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO links (made, long, short, service, server, keyword, title, domain) "
                           "VALUES (?, ?, ?, 'shlink', 'https://s.io', ?, ?, '')",
                           -1, &insert, nullptr);
        std::mt19937 random(42);
        for (int i = 0; i < rows; ++i) {
            const std::string word = kWords[random() % std::size(kWords)];
            const std::string other = kWords[random() % std::size(kWords)];
            const std::string longLink = "https://www." + other + ".example.org/" + word + "/" +
                                         std::to_string(random()) + "?utm_source=" + other +
                                         "&id=" + std::to_string(i);
            const std::string shortLink = "https://s.io/" + std::to_string(100000 + i);
            const std::string keyword = i % 10 == 0 ? word + std::to_string(i) : std::string();
            const std::string title = i % 3 == 0 ? "The " + word + " of " + other : std::string();
            sqlite3_bind_int64(insert, 1, 1700000000 + i * 60);
            sqlite3_bind_text(insert, 2, longLink.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, shortLink.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, keyword.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::printf("%d links in %s\n", rows + 1, path.c_str());

    engine::History history(path);
    history.Search("", 1); // opened before the clock runs: the window opens it at its first search
    // Links kept in bulk wait for the search index until the first search that needs it: paid once.
    {
        const auto start = Clock::now();
        history.Search("first", 1);
        std::printf("first search after %d links kept in bulk: %.1f ms (indexes them)\n", rows,
                    Ms(Clock::now() - start));
    }
    std::vector<double> inserts;
    for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        history.Add({0, 0, "https://example.com/bench/" + std::to_string(i),
                     "https://s.io/b" + std::to_string(i), "shlink", "https://s.io"});
        inserts.push_back(Ms(Clock::now() - start));
    }
    Print("insert one link", inserts);

    std::vector<double> keystrokes;
    std::vector<std::pair<double, std::string>> slowest;
    for (const char* typed : {"newsletter", "spring-sale", "utm_source=git", "s.io/1234", "The launch",
                              "zzzz-nothing", "example.org/docs/", "jobs"}) {
        const std::string word = typed;
        for (std::size_t n = 1; n <= word.size(); ++n) {
            const auto start = Clock::now();
            history.Search(word.substr(0, n), app::HistoryWindow::kMostRows + 1,
                           app::HistoryWindow::kShortScan);
            keystrokes.push_back(Ms(Clock::now() - start));
            slowest.emplace_back(keystrokes.back(), word.substr(0, n));
        }
    }
    Print("search, each keystroke", keystrokes);
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("  slowest:");
    for (std::size_t i = 0; i < 6 && i < slowest.size(); ++i)
        std::printf(" \"%s\" %.1f ms;", slowest[i].second.c_str(), slowest[i].first);
    std::printf("\n");

    std::vector<double> windows;
    for (int i = 0; i < 10; ++i) {
        app::HistoryWindow::Context context;
        context.history = &history;
        const auto start = Clock::now();
        auto* window = new app::HistoryWindow(context);
        window->show();
        while (!window->windowHandle() || !window->windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        windows.push_back(Ms(Clock::now() - start));
        // The search box as the user types in the shown window: the table refilled each keystroke.
        if (i == 0) {
            std::vector<double> typed;
            for (char c : std::string("newsletter")) {
                const auto t = Clock::now();
                window->edtSearch->setText(window->edtSearch->text() + c);
                QApplication::processEvents();
                typed.push_back(Ms(Clock::now() - t));
            }
            Print("window, each keystroke (table too)", typed);
        }
        delete window;
        QApplication::processEvents();
    }
    Print("history window shown", windows);
    return 0;
}
