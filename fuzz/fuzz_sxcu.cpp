// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes as a custom-uploader definition, then as an answer to it: the definition reader, both syntaxes,
// the request builder and the answer reader must refuse or read, never crash, hang or leak. A NUL byte
// splits the input: before it the definition, after it the answer's body (the first byte of which picks
// the status). What comes out is checked: a definition written reads back to the same file, a request
// goes to an http(s) address with one line per header, and a short link read passes the short-link
// check.
#include "engine/services/sxcu/Sxcu.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string definition = input.substr(0, split);
    std::string body = split == std::string::npos ? std::string() : input.substr(split + 1);
    // The template syntax alone, on the same bytes.
    try {
        engine::services::sxcu::Context c;
        c.percentTokens = true;
        engine::services::sxcu::Evaluate(definition, c);
    } catch (const std::exception&) {
    }
    try {
        for (bool kept : {false, true}) {
            const engine::services::sxcu::Definition d = engine::services::sxcu::Read(definition, kept);
            const std::string written = engine::services::sxcu::Write(d);
            if (engine::services::sxcu::Write(engine::services::sxcu::Read(written, kept)) != written)
                std::abort();
            engine::services::sxcu::Context c;
            c.input = "https://example.com/\"&<é>";
            c.key = "key";
            c.sealed = [](const std::string&) { return std::string("sealed"); };
            for (const engine::services::sxcu::Question& q : engine::services::sxcu::Questions(d, c.key))
                c.answers[q.name] = q.defaultValue;
            const engine::services::Request request = engine::services::sxcu::BuildRequest(d, c);
            // A scheme is compared without case.
            std::string scheme = request.url.substr(0, request.url.find("://") + 3);
            for (char& ch : scheme)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (scheme != "http://" && scheme != "https://")
                std::abort();
            for (const std::string& header : request.headers)
                if (header.find_first_of("\r\n") != std::string::npos)
                    std::abort();
            engine::services::Answer answer;
            answer.status = body.empty() ? 200 : 200 + (static_cast<unsigned char>(body[0]) % 4) * 100;
            answer.body = body;
            answer.headers = {{"Location", "https://s.example/x"}};
            try {
                const engine::services::Outcome outcome = engine::services::sxcu::ReadAnswer(d, answer, c);
                if (outcome.ok && !engine::services::IsWebAddress(outcome.shortLink))
                    std::abort();
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
