// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk window against `snipwell shorten` (by hand, on a desktop session; judges nothing):
//   desktop-session.sh bench_bulk [links] [rounds] [rows]
// The same list of links through a loopback Shlink, as the window's "Shorten all" runs it and as the
// command line does (a whole process), median of the rounds; the window's event loop lateness while
// it runs (a 5 ms timer's worst delay); then a list of `rows` distinct links pasted, read and checked,
// with the same lateness measured.
#include "TestServer.h"
#include "TestSupport.h"
#include "app/BulkWindow.h"
#include "engine/BulkRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The worst lateness of a 5 ms timer on this thread's loop while it lives, in ms.
class Lateness
{
public:
    Lateness()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, double(now - last_) / 1e6 - 5.0);
            last_ = now;
        });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        timer_.start();
    }
    double Worst() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double worst_ = 0;
};

QByteArray Links(int count, const char* tag)
{
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += "https://example.com/" + QByteArray(tag) + "/" + QByteArray::number(i) + "?ref=bench\n";
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int links = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int rows = argc > 3 ? std::max(10, std::atoi(argv[3])) : 100000;

    TestServer server;
    server.SetAnswer(testsupport::SuccessFor("shlink", "https://sho.rt/bench"));
    QTemporaryDir dir;
    std::ofstream(dir.filePath("pref.xml").toStdString())
        << testsupport::PrefFor("shlink", server.BaseAddress(), "", "K-bench");
    QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), dir.filePath("snipwell"));
    QFile::setPermissions(dir.filePath("snipwell"), QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);

    app::BulkWindow window({.environment = testsupport::Environment(dir.path(), server.BaseAddress())});
    window.show();
    std::vector<double> windowMs, cliMs, engineMs;
    double worstRun = 0;
    for (int round = 0; round < rounds; ++round) {
        // The command line: the whole process, as a user runs it.
        const QByteArray list = Links(links, QByteArray::number(round).constData());
        QProcess cli;
        QElapsedTimer clock;
        clock.start();
        cli.start(dir.filePath("snipwell"), {"shorten"});
        cli.write(list);
        cli.closeWriteChannel();
        if (!cli.waitForFinished(600000) || cli.exitCode() != 0) {
            std::fprintf(stderr, "the command line failed\n");
            return 1;
        }
        cliMs.push_back(double(clock.nsecsElapsed()) / 1e6);

        // The window: from Shorten all to the last result, the same links (a round of its own: no repeat).
        QSignalSpy checked(&window, &app::BulkWindow::checked);
        window.AddText(QString::fromUtf8(Links(links, ("w" + std::to_string(round)).c_str())));
        if (!checked.wait(60000))
            return 1;
        QSignalSpy finished(&window, &app::BulkWindow::runFinished);
        Lateness lateness;
        clock.restart();
        window.btnShorten->click();
        if (!finished.wait(600000))
            return 1;
        windowMs.push_back(double(clock.nsecsElapsed()) / 1e6);

        // The engine's run alone, without the window: where the window's time goes.
        engine::Core core(testsupport::Environment(dir.path(), server.BaseAddress()));
        core.Load();
        engine::BulkInput input = engine::ReadBulk(Links(links, ("e" + std::to_string(round)).c_str()));
        engine::CheckRows(input.rows, core, 0, input.rows.size(), std::time(nullptr));
        bool done = false;
        engine::BulkRun run(core, input.rows, {.finished = [&done] { done = true; }});
        std::vector<std::size_t> all(input.rows.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        clock.restart();
        run.Start(all);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        engineMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        worstRun = std::max(worstRun, lateness.Worst());
        const std::size_t made =
            std::count_if(window.Rows().begin(), window.Rows().end(),
                          [](const auto& row) { return row.state == engine::BulkRow::State::Made; });
        if (made != std::size_t(links) * std::size_t(round + 1)) {
            std::fprintf(stderr, "the window made %zu links\n", made);
            return 1;
        }
    }
    std::printf("%d links, %d rounds, median ms: the window's Shorten all %.1f, snipwell shorten (whole "
                "process) %.1f, ratio %.3f; the window's loop at most %.1f ms late while it ran\n",
                links, rounds, Median(windowMs), Median(cliMs), Median(windowMs) / Median(cliMs), worstRun);
    std::printf("the engine's run alone (no window) %.1f ms\n", Median(engineMs));

    // A big list pasted: read, shown and checked, the loop's lateness meanwhile.
    app::BulkWindow big({.environment = testsupport::Environment(dir.path(), server.BaseAddress())});
    big.show();
    const QString text = QString::fromUtf8(Links(rows, "big"));
    QSignalSpy checked(&big, &app::BulkWindow::checked);
    Lateness lateness;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &big, [&big, &text] { big.AddText(text); });
    if (!checked.wait(600000))
        return 1;
    std::printf("%d rows pasted: read and checked in %.0f ms, the loop at most %.1f ms late meanwhile\n",
                rows, double(clock.nsecsElapsed()) / 1e6, lateness.Worst());
    return 0;
}
