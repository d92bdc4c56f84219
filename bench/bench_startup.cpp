// SPDX-License-Identifier: GPL-3.0-or-later
// Cold start to the main window mapped, and resident memory once started, against an empty Qt window:
//   tests/desktop/desktop-session.sh build/bench/bench_startup build/src/snipwell build/bench/empty_window
//   [runs]
// Starts each program in turn (interleaved), watches the X server for its 601 x 33 window to be mapped,
// then reads VmRSS and ends it. Prints medians and ratios; judges nothing.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace
{

struct Sample {
    double ms = 0;
    long rssKb = 0;
};

long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

bool Mapped(xcb_connection_t* c, xcb_window_t w)
{
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
}

Sample RunOnce(xcb_connection_t* c, xcb_window_t /*root*/, const char* program)
{
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    Sample sample;
    xcb_window_t target = XCB_NONE;
    bool done = false;
    while (!done) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        if (!event)
            break;
        const auto type = event->response_type & ~0x80;
        if (type == XCB_CREATE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->width == 601 && e->height == 33 && target == XCB_NONE) {
                target = e->window;
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, target, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(c);
                done = Mapped(c, target); // mapped before we started listening
            }
        } else if (type == XCB_MAP_NOTIFY) {
            done = reinterpret_cast<xcb_map_notify_event_t*>(event)->window == target && target != XCB_NONE;
        }
        free(event);
    }
    sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sample.rssKb = ResidentKb(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return sample;
}

template <typename F> double Median(const std::vector<Sample>& samples, F field)
{
    std::vector<double> v;
    for (const auto& s : samples)
        v.push_back(field(s));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <program> <empty window> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    RunOnce(c, root, argv[1]); // first runs warm the page cache for both
    RunOnce(c, root, argv[2]);
    std::vector<Sample> program, empty;
    for (int i = 0; i < runs; ++i) {
        program.push_back(RunOnce(c, root, argv[1]));
        empty.push_back(RunOnce(c, root, argv[2]));
    }
    auto ms = [](const Sample& s) { return s.ms; };
    auto rss = [](const Sample& s) { return double(s.rssKb); };
    std::printf("start to mapped: %s %.1f ms, %s %.1f ms, ratio %.3f, median of %d\n", argv[1],
                Median(program, ms), argv[2], Median(empty, ms), Median(program, ms) / Median(empty, ms),
                runs);
    std::printf("resident memory: %s %.0f KiB, %s %.0f KiB, ratio %.3f\n", argv[1], Median(program, rss),
                argv[2], Median(empty, rss), Median(program, rss) / Median(empty, rss));
    xcb_disconnect(c);
    return 0;
}
