// SPDX-License-Identifier: GPL-3.0-or-later
// Big histories, on real SQLite files and a real X display:
//   tests/desktop/desktop-session.sh build/bench/bench_history [links...]   (default: 100 100000 1000000)
// For each size: the search index built for a file filled in bulk; search as you type (every prefix of a
// few words: the engine's first page, and beside it, as the floor, the same query through bare SQLite
// on the same file); the history window from construction to shown, and each keystroke in it. At the
// largest size also: scrolling the whole table (rows read against rows shown), the window's memory,
// and the window's event loop's worst lateness (a 5 ms timer) while a search, a sync of 100,000 links
// from a loopback Shlink, the index catching up with them, a clicks refresh and an export run.
// Medians and 95th percentiles; judges nothing.
#include "EngineSupport.h"
#include "TestServer.h"
#include "app/HistoryWindow.h"
#include "engine/History.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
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

double At(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(q * double(samples.size())))];
}

void Print(const char* what, const std::vector<double>& samples)
{
    std::printf("  %-44s n=%-5zu median %8.3f ms   p95 %8.3f ms   max %8.3f ms\n", what, samples.size(),
                At(samples, 0.5), At(samples, 0.95), At(samples, 1.0));
}

const char* const kWords[] = {"newsletter", "spring", "launch", "invoice", "github", "docs", "video",
                              "recipe",     "berlin", "offer",  "report",  "slides", "blog", "jobs"};
// What a user types, a keystroke at a time: words, a short code, punctuation, one letter, nothing found.
const char* const kTyped[] = {
    "newsletter",   "spring-sale",       "utm_source=git", "s.io/1234", "The launch",
    "zzzz-nothing", "example.org/docs/", "jobs",           "?&=",       "q"};

// The worst lateness of a 5 ms timer on this thread's loop while it lives: how long the loop stalled.
class LoopWatch
{
public:
    LoopWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            worst_ = std::max(worst_, Ms(now - last_) - 5.0);
            last_ = now;
        });
        last_ = Clock::now();
        timer_.start();
    }
    double Worst()
    {
        // The wait until now counts too: a stall at the very end is still a stall.
        worst_ = std::max(worst_, Ms(Clock::now() - last_) - 5.0);
        return std::max(0.0, worst_);
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double worst_ = 0;
};

// Runs the loop until `done` (at most `seconds`).
bool Spin(const std::function<bool()>& done, int seconds = 600)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// `rows` links as a long-used history holds them, written in one transaction of bare SQLite into a
// file our History has made (so they wait for the search index, as after a sync).
void Fill(const std::string& path, int rows, int from = 0, const char* service = "shlink")
{
    {
        engine::History history(path);
        history.WaitingForIndex(); // opens and lays the file out
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO links (made, long, short, service, server, keyword, title, domain, tags) "
                       "VALUES (?, ?, ?, ?, 'https://s.io', ?, ?, '', ?)",
                       -1, &insert, nullptr);
    std::mt19937 random(42 + from);
    for (int i = from; i < from + rows; ++i) {
        const std::string word = kWords[random() % std::size(kWords)];
        const std::string other = kWords[random() % std::size(kWords)];
        const std::string longLink = "https://www." + other + ".example.org/" + word + "/" +
                                     std::to_string(random()) + "?utm_source=" + other +
                                     "&id=" + std::to_string(i);
        const std::string shortLink = "https://s.io/" + std::to_string(100000 + i);
        const std::string keyword = i % 10 == 0 ? word + std::to_string(i) : std::string();
        const std::string title = i % 3 == 0 ? "The " + word + " of " + other : std::string();
        const std::string tags = i % 20 == 0 ? word : std::string();
        sqlite3_bind_int64(insert, 1, 1700000000 + std::int64_t(i) * 60);
        sqlite3_bind_text(insert, 2, longLink.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, shortLink.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, service, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, keyword.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, tags.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The floor: the query the engine makes for a first page, through bare SQLite on the same file (the
// same rows, the same trigram index), each row's columns read out as text.
class BareSearch
{
public:
    explicit BareSearch(const std::string& path)
    {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        const char* columns =
            "SELECT id, made, long, short, service, server, keyword, title, domain, link_id, "
            "clicks, daily, clicks_when, clicks_error, tags, expires, from_server, account "
            "FROM links ";
        const auto prepare = [&](const std::string& rest) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db_, (columns + rest).c_str(), -1, &stmt, nullptr);
            return stmt;
        };
        all_ = prepare("ORDER BY made DESC, id DESC LIMIT ?2");
        phrase_ = prepare("WHERE id IN (SELECT rowid FROM links_text WHERE links_text MATCH ?1 "
                          "ORDER BY rowid DESC LIMIT ?2) ORDER BY made DESC, id DESC LIMIT ?2");
        short_ = prepare("WHERE (long LIKE ?1 ESCAPE '\\' OR short LIKE ?1 ESCAPE '\\' OR keyword LIKE ?1 "
                         "ESCAPE '\\' OR title LIKE ?1 ESCAPE '\\' OR tags LIKE ?1 ESCAPE '\\') AND id >= ?3 "
                         "ORDER BY +made DESC, id DESC LIMIT ?2");
        sqlite3_stmt* bound = nullptr;
        sqlite3_prepare_v2(db_, "SELECT max(id) FROM links", -1, &bound, nullptr);
        const std::int64_t last = sqlite3_step(bound) == SQLITE_ROW ? sqlite3_column_int64(bound, 0) : 0;
        sqlite3_finalize(bound);
        shortFrom_ = std::max<std::int64_t>(0, last - app::HistoryWindow::kShortScan + 1);
    }
    ~BareSearch()
    {
        for (sqlite3_stmt* s : {all_, phrase_, short_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    std::size_t Search(const std::string& text, int limit)
    {
        sqlite3_stmt* stmt = all_;
        if (engine::History::IsShortSearch(text)) {
            stmt = short_;
            std::string pattern = "%";
            for (char c : text)
                pattern += (c == '%' || c == '_' || c == '\\') ? std::string("\\") + c : std::string(1, c);
            sqlite3_bind_text(stmt, 1, (pattern + "%").c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 3, shortFrom_);
        } else if (!text.empty()) {
            stmt = phrase_;
            std::string phrase = "\"";
            for (char c : text)
                phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
            sqlite3_bind_text(stmt, 1, (phrase + "\"").c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int64(stmt, 2, limit);
        std::size_t rows = 0;
        std::string sink;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 18; ++c)
                if (const auto* t = sqlite3_column_text(stmt, c))
                    sink.assign(reinterpret_cast<const char*>(t), std::size_t(sqlite3_column_bytes(stmt, c)));
            ++rows;
        }
        sqlite3_reset(stmt);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* all_ = nullptr;
    sqlite3_stmt* phrase_ = nullptr;
    sqlite3_stmt* short_ = nullptr;
    std::int64_t shortFrom_ = 0;
};

std::unique_ptr<app::HistoryWindow> OpenWindow(app::HistoryWindow::Context context, double* ms)
{
    const auto start = Clock::now();
    auto window = std::make_unique<app::HistoryWindow>(context);
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents(); // the first paint, with its rows
    if (ms)
        *ms = Ms(Clock::now() - start);
    return window;
}

// Shlink's list of an account's links, `total` of them, 100 a page, and the link's own answer for the
// clicks (no visit), as the loopback service for a sync and a refresh.
struct SizeFigures {
    int links = 0;
    double openMs = 0;
    double smallOpenMs = 0; // the same window at 100 links, opened in turn
    double searchP95 = 0;
    double bareP95 = 0;
    double windowP95 = 0;
};

// `links` links; or, with `bytes`, as many as make a file of that size, half a million at a time.
SizeFigures RunSize(int links, bool largest, qint64 bytes = 0)
{
    SizeFigures figures;
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    engine::History history(path);
    if (bytes > 0) {
        std::printf("a file of %.1f GB\n", double(bytes) / (1 << 30));
        constexpr int kChunk = 500000;
        auto start = Clock::now();
        for (links = 0; QFileInfo(dir.filePath("history.sqlite")).size() < bytes; links += kChunk) {
            Fill(path, kChunk, links);
            history.CatchUp();
        }
        std::printf("  %d links filled and indexed in %.0f s: %.2f GB\n", links,
                    Ms(Clock::now() - start) / 1000,
                    double(QFileInfo(dir.filePath("history.sqlite")).size()) / (1 << 30));
    } else {
        std::printf("%d links\n", links);
        auto start = Clock::now();
        Fill(path, links);
        std::printf("  filled in bulk in %.0f ms\n", Ms(Clock::now() - start));
        start = Clock::now();
        history.CatchUp();
        std::printf("  search index built for them in %.0f ms (off the window's loop)\n",
                    Ms(Clock::now() - start));
    }
    figures.links = links;

    // Search as you type: the engine's first page, and the same query through bare SQLite.
    BareSearch bare(path);
    std::vector<double> ours, floor;
    std::vector<std::pair<double, std::string>> slowest;
    for (int round = 0; round < 3; ++round)
        for (const char* typed : kTyped) {
            const std::string word = typed;
            for (std::size_t n = 1; n <= word.size(); ++n) {
                const std::string text = word.substr(0, n);
                auto t = Clock::now();
                history.Search(text, app::HistoryWindow::kFirstPage + 1, app::HistoryWindow::kShortScan,
                               engine::History::Waiting::Leave);
                ours.push_back(Ms(Clock::now() - t));
                slowest.emplace_back(ours.back(), text);
                t = Clock::now();
                bare.Search(text, app::HistoryWindow::kFirstPage + 1);
                floor.push_back(Ms(Clock::now() - t));
            }
        }
    Print("search, each keystroke (first page)", ours);
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("    slowest:");
    for (std::size_t i = 0; i < 8 && i < slowest.size(); ++i)
        std::printf(" \"%s\" %.1f ms;", slowest[i].second.c_str(), slowest[i].first);
    std::printf("\n");
    Print("  floor: the same query, bare SQLite", floor);
    figures.searchP95 = At(ours, 0.95);
    figures.bareP95 = At(floor, 0.95);
    // A search of 10,000 characters: nothing matches, answered as quickly.
    {
        const std::string huge(10000, 'x');
        const auto t = Clock::now();
        const std::size_t found = history
                                      .Search(huge, app::HistoryWindow::kFirstPage + 1,
                                              app::HistoryWindow::kShortScan, engine::History::Waiting::Leave)
                                      .size();
        std::printf("  a search of 10,000 characters: %.3f ms, %zu found\n", Ms(Clock::now() - t), found);
    }

    if (qEnvironmentVariableIsSet("SNIPWELL_BENCH_SEARCH_ONLY"))
        return figures;
    app::HistoryWindow::Context context;
    context.history = &history;
    // Opened in turn with a history of 100 links (the floor), so that what the machine does meanwhile
    // falls on both alike.
    QTemporaryDir smallDir;
    const std::string smallPath = smallDir.filePath("history.sqlite").toStdString();
    Fill(smallPath, 100);
    engine::History small(smallPath);
    small.CatchUp();
    app::HistoryWindow::Context smallContext;
    smallContext.history = &small;
    std::vector<double> opens, smallOpens;
    for (int i = 0; i < 15; ++i)
        for (const auto& [c, samples] :
             {std::pair{&context, &opens}, std::pair{&smallContext, &smallOpens}}) {
            double ms = 0;
            auto window = OpenWindow(*c, &ms);
            samples->push_back(ms);
            Spin([&] { return window->Complete(); });
        }
    // Nothing lost: the window's whole answer holds every link.
    {
        auto window = OpenWindow(context, nullptr);
        Spin([&] { return window->Complete(); });
        std::printf("  the window lists %d of the %d links\n", window->Model()->rowCount(), links);
    }
    Print("history window, construction to shown", opens);
    Print("  floor: the same window at 100 links", smallOpens);
    figures.openMs = At(opens, 0.5);
    figures.smallOpenMs = At(smallOpens, 0.5);

    const long residentBefore = testsupport::ResidentKb();
    auto window = OpenWindow(context, nullptr);
    {
        // Each keystroke in the shown window (the first page, the table, the status), the rest of the
        // answer coming off the loop meanwhile.
        LoopWatch watch;
        std::vector<double> keys;
        for (const char* typed : kTyped) {
            window->edtSearch->clear();
            for (const char c : std::string(typed)) {
                const auto t = Clock::now();
                window->edtSearch->setText(window->edtSearch->text() + c);
                keys.push_back(Ms(Clock::now() - t));
                QApplication::processEvents();
            }
            Spin([&] { return window->Complete(); });
        }
        Print("window, each keystroke (table too)", keys);
        figures.windowP95 = At(keys, 0.95);
        std::printf("  window loop's worst lateness while searching: %.1f ms (bound 50)\n", watch.Worst());
        window->edtSearch->clear();
        Spin([&] { return window->Complete(); });
    }
    if (!largest)
        return figures;

    // Scrolling the whole table, top to bottom in 200 jumps: what is read against what is shown.
    {
        LoopWatch watch;
        const std::size_t readBefore = window->Model()->EntriesRead();
        const int rows = window->Model()->rowCount();
        QScrollBar* bar = window->grdLinks->verticalScrollBar();
        const int shownRows = window->grdLinks->viewport()->height() / window->grdLinks->rowHeight(0);
        for (int step = 0; step <= 200; ++step) {
            bar->setValue(int(std::int64_t(bar->maximum()) * step / 200));
            QApplication::processEvents();
        }
        std::printf("  scrolled %d rows in 200 jumps: %zu entries read for about %d rows shown; loop's worst "
                    "lateness %.1f ms\n",
                    rows, window->Model()->EntriesRead() - readBefore, 201 * shownRows, watch.Worst());
        std::printf("  resident memory: %.1f MB more with the window open and scrolled (bound 50)\n",
                    double(testsupport::ResidentKb() - residentBefore) / 1024.0);
        bar->setValue(0);
    }

    // A sync of 100,000 links from a loopback Shlink, then the index catching up with them.
    {
        constexpr int kSynced = 100000;
        TestServer server;
        server.SetAnswerer([](const TestServer::Recorded& r) { return testsupport::ShlinkList(r, kSynced); });
        engine::Account account;
        account.service = "shlink";
        account.server = server.BaseAddress();
        account.apiKey = "K-bench";
        context.account = [account] { return account; };
        auto synced = std::make_unique<app::HistoryWindow>(context);
        synced->show();
        Spin([&] { return synced->Complete(); });
        LoopWatch watch;
        const auto t = Clock::now();
        synced->GetFromServer();
        Spin([&] { return synced->btnSync->isEnabled(); });
        const double syncMs = Ms(Clock::now() - t);
        const double syncWorst = watch.Worst();
        std::printf("  sync of %d links: %.0f ms; loop's worst lateness %.1f ms (bound 50)\n", kSynced,
                    syncMs, syncWorst);
        LoopWatch catchUp;
        const auto c = Clock::now();
        Spin([&] {
            return history.WaitingForIndex() == 0 && synced->Complete() && synced->prgWork->isHidden();
        });
        std::printf("  index catching up with them: %.0f ms; loop's worst lateness %.1f ms (bound 50)\n",
                    Ms(Clock::now() - c), catchUp.Worst());

        // A clicks refresh of the first 1,000 rows, each its own request.
        synced->edtSearch->setText("synced.example.org");
        Spin([&] { return synced->Complete(); });
        LoopWatch clicks;
        const std::size_t asked = server.RequestCount();
        const auto k = Clock::now();
        synced->CountAll();
        Spin([&] {
            return server.RequestCount() - asked >= 1000 && synced->Model()->index(999, 6).data() != "…";
        });
        std::printf("  clicks refresh of 1,000 links: %.0f ms; loop's worst lateness %.1f ms (bound 50)\n",
                    Ms(Clock::now() - k), clicks.Worst());
        synced.reset();
    }

    // An export of every link.
    {
        LoopWatch watch;
        bool done = false;
        const auto t = Clock::now();
        window->ExportInBackground(dir.filePath("all.csv"), [&](const QString&) { done = true; });
        Spin([&] { return done; });
        std::printf("  export of %d links: %.0f ms (%.0f MB); loop's worst lateness %.1f ms (bound 50)\n",
                    window->Model()->rowCount(), Ms(Clock::now() - t),
                    double(QFile(dir.filePath("all.csv")).size()) / 1e6, watch.Worst());
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // A size ending in GB is a file of that size, measured after the others, with no scrolling, sync
    // or export of its own.
    std::vector<int> sizes;
    std::vector<qint64> files;
    for (int i = 1; i < argc; ++i) {
        const std::string size = argv[i];
        if (size.size() > 2 && size.ends_with("GB"))
            files.push_back(qint64(std::atof(size.c_str()) * (1 << 30)));
        else
            sizes.push_back(std::max(1, std::atoi(size.c_str())));
    }
    if (sizes.empty())
        sizes = {100, 100000, 1000000};
    std::vector<SizeFigures> all;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        all.push_back(RunSize(sizes[i], i + 1 == sizes.size()));
    for (const qint64 bytes : files)
        all.push_back(RunSize(0, false, bytes));
    std::printf("beside the floors:\n");
    for (const SizeFigures& f : all) {
        // The bounds the history is held to: search as you type 10 ms at 100,000 links and 30 ms at a
        // million (95th percentile), the window open in 1.5 times its time at the first size.
        const std::string bound = f.links >= 1000000  ? ", bound 30 ms"
                                  : f.links >= 100000 ? ", bound 10 ms"
                                                      : "";
        std::printf("  %8d links: search p95 %.2f ms (floor %.2f ms, %.2fx%s), window keystroke p95 %.2f ms, "
                    "opens in %.1f ms (%.2fx its time at 100 links, bound 1.5)\n",
                    f.links, f.searchP95, f.bareP95, f.bareP95 > 0 ? f.searchP95 / f.bareP95 : 0.0,
                    bound.c_str(), f.windowP95, f.openMs, f.smallOpenMs > 0 ? f.openMs / f.smallOpenMs : 0.0);
    }
    return 0;
}
