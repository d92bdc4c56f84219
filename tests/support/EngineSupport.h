// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the engine's tests share, without a widget or a display: the loopback server's answers, pref.xml
// texts, a program run to its end, and the engine as a front uses it.
#include "TestServer.h"
#include "engine/Core.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace testsupport
{

// The text every failure to get a readable answer ends in.
inline const std::string kGeneralFailure = "Something went wrong :)";

// The engine's outside world inside `dir`: pref.xml there, the master key in a key file under
// `dir`/keys (never the desktop's keyring), requests to `apiBase` with `limits`.
engine::Core::Environment CoreEnvironment(const QString& dir, const std::string& apiBase,
                                          const sys::HttpClient::Limits& limits = {});

// The engine as the window drives it, with what the window would show collected in `told`: the
// notices of reading pref.xml, a refusal's sentence, the service's message. No widget, no display.
class Front
{
public:
    // Reads `dir`/pref.xml, when there is one, as the program does at start.
    Front(const QString& dir, const std::string& apiBase, const sys::HttpClient::Limits& limits = {});
    explicit Front(const engine::Core::Environment& environment);
    // The account as Pref would confirm it, with no pref.xml involved.
    void Use(engine::Account account);
    // Starts as the window's "Short it!" does: false, with the refusal told, when nothing may be sent.
    bool Start(const std::string& link, std::function<void(const std::string& shortLink)> whenDone,
               const engine::LinkChoice& choice = {});
    // Start, waited for with the event loop running: the short link, "" after a failure, or
    // "<not sent>".
    std::string Shorten(const std::string& link, const engine::LinkChoice& choice = {});

    engine::Core core;
    // Everything the front would show, in order; `failures` are those of them that were errors (a
    // pref.xml that could not be read), which a window shows as error boxes.
    std::vector<std::string> told;
    std::vector<std::string> failures;
    // The kind of the last shortening's failure (None after a success).
    engine::Failure failure = engine::Failure::None;
};

// Calls `start` with what the request's end must call, and waits for that with the event loop running
// (at most 120 s): the short link, "" after a failure, "<not sent>" when `start` returns false.
std::string
WaitForShortLink(const std::function<bool(const std::function<void(const std::string&)>&)>& start);

// Whether `text` is the general failure text with a cause in words on the line under it.
bool SaysGeneralFailure(const std::string& text);

// A certificate and key for 127.0.0.1 made in `dir` for this run (openssl), so a loopback TLS server
// can be trusted by one client alone, or by none. False when they could not be made.
bool MakeCertificate(const QString& dir, QString* cert, QString* key);

// What each service answers when it makes (or finds) the short link `shortLink`, as its public API
// does: the loopback fakes serve these.
TestServer::Answer SuccessFor(const std::string& service, const std::string& shortLink);
// Shlink's answer to `request` with a short link of its own for each long link: its last path segment
// on s.example (a list of links, each told from the others).
TestServer::Answer ShlinkLinkFor(const TestServer::Recorded& request);
// Shlink's list of an account's `total` links (synced0, synced1...), a page of 100 at a time, as its
// API answers GET /rest/v3/short-urls?page=N; any other request of the sync gets a visit count of 0.
TestServer::Answer ShlinkList(const TestServer::Recorded& request, int total);

// A pref.xml for `service` (its id; "" for the default) at `server`, with the key in the clear.
std::string PrefFor(const std::string& service, const std::string& server, const std::string& login,
                    const std::string& apiKey);

// The C library's messages (strerror's "Permission denied", which the engine passes on) in English,
// whatever locale the machine runs the suite under: for a test that compares them.
void SystemMessagesInEnglish();

// This process's resident memory in KiB (VmRSS), or -1.
long ResidentKb();

// Runs a program to its end (killed after `timeoutMs`), feeding it `input` when that is not null, and
// returns what it wrote to standard output. Tools found on PATH read and write UTF-8 whatever the
// caller's locale.
QByteArray Run(const QString& program, const QStringList& args, const QByteArray& input = {},
               int timeoutMs = 10000);

} // namespace testsupport
