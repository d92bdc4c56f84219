// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace sys
{

// The program as a process of the system: what it hands to programs it starts, how the session asks it
// to end, and becoming another program. One implementation a platform (system/<platform>/Process.cpp).

// Keeps a network connection from passing into the programs we start (wl-copy stays on to serve the
// clipboard): they would hold it open long after we closed it.
void KeepSocketFromChildren(std::intptr_t socket);

// Calls `handler` on the event loop, in `context`'s thread while it lives, each time the session asks
// the program to end (a logout, kill, Ctrl+C in its terminal, the terminal closed). Once a program.
void OnEndRequest(QObject* context, std::function<void()> handler);

// Runs the program at `path` in this process's place with `argv` (argv[0] becomes `path`); returns only
// when it could not be started, with the system's reason.
std::string BecomeProgram(const std::string& path, char** argv);

} // namespace sys
