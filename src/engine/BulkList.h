// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Shortener.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine
{

class Core;

// One row of a list of links to shorten together: what the user gave, what the checks found, and what
// the run made of it.
struct BulkRow {
    enum class State {
        Ready,     // checked, waiting to be sent
        Refused,   // a check found it cannot be sent as it is: `problem` says why; nothing is sent
        Duplicate, // the same as row `sameAs`, which is sent in its place and gives it its short link
        Sending,   // the request under way
        Made,      // `shortLink` holds the short link (`problem` may still tell something)
        Failed,    // the request failed: `problem` says why, `kind` how (FailureName)
    };
    std::string link;
    std::string keyword{};
    std::string title{};
    std::string tags{};    // as given: separated by commas
    std::string expiry{};  // as given: "7d", "2026-12-31"... (ParseExpiry)
    std::string account{}; // an account's name; "" for the rule's or the default
    int line = 0;          // where the row began in the input (from 1); 0 for one added by hand
    int lastLine = 0;      // where it ended, when a quoted field ran over lines; 0 otherwise
    // What the user should know of how the row was read, whatever its state: it ran over several
    // lines, or its host's letters came from a guessed encoding.
    std::string note{};
    State state = State::Ready;
    std::string shortLink{};
    std::string problem{};
    // Why it cannot be sent or was not made, in words a script can rely on: "not_a_link", "unreadable",
    // "empty", "duplicate", "keyword_twice", "settings", "choice", or a FailureName.
    std::string kind{};
    std::size_t sameAs = 0;
    // Set while reading: a fault of the row's text that no edit of the other cells mends.
    std::string unreadable{};
};

// What reading a list gave: its rows, or why none were read (the whole input refused), and what the
// user should know about how it was read.
struct BulkInput {
    std::vector<BulkRow> rows;
    std::string error;                // refused as a whole: nothing was read
    std::vector<std::string> notices; // "read as Latin-1", "a column not known: …"
    char separator = 0;               // '\t', ';' or ','; 0 for one link a line
    bool header = false;              // the first row named the columns
};

// The limits of a list: a file this big is refused whole (nothing read); a line this long is refused as
// a row of its own; more rows than this are refused whole too (split the list).
inline constexpr qsizetype kBulkMostBytes = qsizetype{20} * 1024 * 1024;
inline constexpr std::size_t kBulkMostLineBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kBulkMostRows = 200000;

// Reads a pasted or opened list: plain text with one link a line, or CSV or TSV whose columns are the
// long link and optionally keyword, title, tags, expiry and account, named in a first row (in any order,
// "url", "long_url", "slug"... taken too) or in that order. The separator (tab, semicolon, comma) is the
// one every sampled line splits by with a link first, or a header's; CSV quoting as RFC 4180 has it.
// The bytes are UTF-8, or UTF-16 with or without a byte-order mark; anything else is read as
// Windows-1252 where its bytes fit it, else as Latin-1, and said so, and a row whose host holds letters
// beyond ASCII carries a note that they are a guess. Lines end in LF, CR LF or CR alone. A row whose
// quoted field runs over several lines carries a note naming them. A binary file is refused whole. A line
// over kBulkMostLineBytes, a quote never closed (the row where it opened; reading goes on at the next line),
// a row of only separators: each a refused row with its line, so nothing given is silently dropped. Empty
// lines are skipped.
BulkInput ReadBulk(const QByteArray& bytes);
// The same from a file, refused whole when it is bigger than kBulkMostBytes or cannot be read.
BulkInput ReadBulkFile(const std::string& path);

// The choice a row asks for (keyword, title, tags, expiry, account: the row's, else `account`, else
// the rule's or the default); why it cannot be had into `why` (an expiry that is not a time).
LinkChoice ChoiceOf(const BulkRow& row, std::int64_t now, std::string* why = nullptr,
                    const std::string& account = {});

// Checks rows [from, to) on their own, before anything is sent: one web link, an expiry that reads, an
// account that exists, and a choice that account's service can take (Core::SendingProblem, a key
// required as on the command line). Rows already sent (Made, Sending) are left as they are.
void CheckRows(std::vector<BulkRow>& rows, const Core& core, std::size_t from, std::size_t to,
               std::int64_t now, const std::string& account = {});
// Across the list, after CheckRows: a row that repeats an earlier one cell for cell is a Duplicate of
// it; a keyword asked for by an earlier row is refused ("keyword_twice"). Rows refused for that
// before are looked at again (a repeat dropped or mended frees the row). Linear in the rows.
void MarkRepeats(std::vector<BulkRow>& rows);

// The results as a file: CSV (a header, then long link, short link, status, error kind, error for each
// row; a cell a spreadsheet would take as a formula starts with an apostrophe) or JSON (an array of
// objects with those names).
std::string BulkCsv(const std::vector<BulkRow>& rows);
// The short link of row `i`: its own, or for a repeat, the one its first row made.
std::string ShortLinkOf(const std::vector<BulkRow>& rows, std::size_t i);
// The short links, one line a row in the list's order, empty where none was made, so that they line up
// with the list pasted beside them; "" when no row has one.
std::string BulkShortLinks(const std::vector<BulkRow>& rows);
std::string BulkJson(const std::vector<BulkRow>& rows);
// The status word of a row in both ("made", "failed", "refused", "duplicate", "waiting").
const char* StatusName(BulkRow::State state);
// A CSV cell, quoted where it must be, and kept from reading as a formula.
std::string CsvCell(const std::string& text);

} // namespace engine
