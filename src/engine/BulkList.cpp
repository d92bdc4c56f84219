// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BulkList.h"

#include "engine/Core.h"
#include "engine/Language.h"
#include "engine/LinkManager.h"
#include "engine/services/LinkService.h"
#include "system/SysUtils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <unordered_map>

namespace engine
{

namespace
{

// The columns a list may have, in the order a list without a header gives them.
enum Column { kLink, kKeyword, kTitle, kTags, kExpiry, kAccount, kColumns };

// The names a header may give each column (lower case, without blanks, '_' or '-'): ours, and those
// of the services' own exports.
Column ColumnNamed(const std::string& header)
{
    std::string name;
    for (const char c : header)
        if (c != ' ' && c != '_' && c != '-')
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, Column> kNames[] = {
        {"url", kLink},          {"link", kLink},        {"longurl", kLink},     {"longlink", kLink},
        {"long", kLink},         {"address", kLink},     {"destination", kLink}, {"target", kLink},
        {"originalurl", kLink},  {"keyword", kKeyword},  {"slug", kKeyword},     {"customurl", kKeyword},
        {"alias", kKeyword},     {"backhalf", kKeyword}, {"title", kTitle},      {"tags", kTags},
        {"tag", kTags},          {"expiry", kExpiry},    {"expires", kExpiry},   {"expiresat", kExpiry},
        {"expiration", kExpiry}, {"account", kAccount},
    };
    for (const auto& [known, column] : kNames)
        if (name == known)
            return column;
    return kColumns;
}

struct Decoded {
    std::string text; // UTF-8, every line ending in a line feed alone
    std::string notice;
    std::string error;
    bool guessed = false; // not UTF-8 nor UTF-16: the encoding was a guess
};

// Windows-1252, as a spreadsheet on Windows saves text: Latin-1 but for 0x80 to 0x9F, where it has
// punctuation, the euro sign and a few letters. False, with nothing read, for a byte it leaves
// undefined: then the text is none of it.
bool FromWindows1252(const QByteArray& bytes, QString& text)
{
    static const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QString read;
    read.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 || b > 0x9F) {
            read += QChar(char16_t(b));
            continue;
        }
        if (kHigh[b - 0x80] == 0)
            return false;
        read += QChar(kHigh[b - 0x80]);
    }
    text = std::move(read);
    return true;
}

// Whether the host of `link` as written holds a character beyond ASCII.
bool HostBeyondAscii(const std::string& link)
{
    const std::size_t scheme = link.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(link.find_first_of("/\\?#", start), link.size());
    return std::any_of(link.begin() + std::ptrdiff_t(start), link.begin() + std::ptrdiff_t(end),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// UTF-16 without a byte-order mark shows as a NUL beside most ASCII characters: 1 little-endian, 2
// big-endian, 0 neither.
int Utf16Without(const QByteArray& bytes)
{
    const qsizetype sample = std::min<qsizetype>(bytes.size() & ~qsizetype{1}, 1024);
    if (sample < 4)
        return 0;
    qsizetype evenNul = 0;
    qsizetype oddNul = 0;
    for (qsizetype i = 0; i < sample; i += 2) {
        evenNul += bytes[i] == 0;
        oddNul += bytes[i + 1] == 0;
    }
    const qsizetype half = sample / 2;
    if (oddNul * 10 >= half * 8 && evenNul * 10 < half)
        return 1;
    if (evenNul * 10 >= half * 8 && oddNul * 10 < half)
        return 2;
    return 0;
}

Decoded Decode(const QByteArray& bytes)
{
    Decoded out;
    QString text;
    const auto decoded = [&](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        text = decoder(QByteArrayView(bytes).sliced(skip));
        return !decoder.hasError();
    };
    bool clean = true;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        clean = decoded(QStringConverter::Utf8, 3);
    else if (bytes.startsWith("\xFF\xFE"))
        clean = decoded(QStringConverter::Utf16LE, 2);
    else if (bytes.startsWith("\xFE\xFF"))
        clean = decoded(QStringConverter::Utf16BE, 2);
    else if (const int utf16 = Utf16Without(bytes); utf16 != 0)
        clean = decoded(utf16 == 1 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, 0);
    else if (bytes.contains('\0'))
        clean = false;
    else if (!decoded(QStringConverter::Utf8, 0)) {
        out.guessed = true;
        if (FromWindows1252(bytes, text)) {
            out.notice =
                Said(QT_TRANSLATE_NOOP("engine", "The list is not UTF-8; it was read as Windows-1252"));
        } else {
            text = QString::fromLatin1(bytes);
            out.notice = Said(QT_TRANSLATE_NOOP("engine", "The list is not UTF-8; it was read as Latin-1"));
        }
    }
    // A picture or an archive decodes to something too: it is told by its control characters.
    qsizetype controls = 0;
    for (const QChar c : text)
        controls += c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f';
    if (!clean || controls > std::max<qsizetype>(8, text.size() / 200)) {
        out.error = Said(QT_TRANSLATE_NOOP(
            "engine", "This is not a list of links: it holds bytes that are not text (a picture, an "
                      "archive, a document?). Save the list as plain text, CSV or TSV."));
        return out;
    }
    // Lines that end in CR alone (an old Mac, some exports) are lines too, counted as such.
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    out.text = text.toStdString();
    return out;
}

// One record of the input: its fields, the line it began on, and what makes it unreadable.
struct Record {
    std::vector<std::string> fields;
    int line = 0;
    int lastLine = 0; // where a quoted field that ran over lines ended the record
    bool hadSeparator = false;
    std::string unreadable;
};

class Reader
{
public:
    Reader(const std::string& text, char separator) : text_(text), separator_(separator) {}

    // The next record; false at the end. Empty lines are passed over.
    bool Next(Record& record)
    {
        while (pos_ < text_.size() && text_[pos_] == '\n') {
            ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size())
            return false;
        record = Record{};
        record.line = line_;
        const std::size_t start = pos_;
        const int startLine = line_;
        std::string field;
        bool quoted = false;
        bool wasQuoted = false;
        for (std::size_t i = start;; ++i) {
            if (i - start > kBulkMostLineBytes || (quoted && i >= text_.size()))
                return Unreadable(record, start, startLine, quoted);
            if (i >= text_.size() || (!quoted && text_[i] == '\n')) {
                record.fields.push_back(wasQuoted ? field : sys::Trim(field));
                record.lastLine = line_;
                pos_ = i;
                return true;
            }
            const char c = text_[i];
            if (quoted) {
                if (c == '"' && i + 1 < text_.size() && text_[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    line_ += c == '\n';
                    field += c;
                }
            } else if (separator_ != 0 && c == separator_) {
                record.fields.push_back(wasQuoted ? field : sys::Trim(field));
                record.hadSeparator = true;
                field.clear();
                wasQuoted = false;
            } else if (separator_ != 0 && c == '"' && sys::Trim(field).empty() && !wasQuoted) {
                quoted = true;
                wasQuoted = true;
                field.clear();
            } else {
                field += c;
            }
        }
    }

private:
    // A line too long, or a quote never closed: the row where it began is refused with its start, and
    // reading goes on after that line (a quote never closed) or after the long line itself.
    bool Unreadable(Record& record, std::size_t start, int startLine, bool quoted)
    {
        std::size_t end = text_.find('\n', start);
        const bool quoteAtFault = quoted && (end == std::string::npos || end - start <= kBulkMostLineBytes);
        if (end == std::string::npos)
            end = text_.size();
        const std::string shown = text_.substr(start, std::min<std::size_t>(end - start, 200));
        record.fields = {shown + (end - start > 200 ? "…" : "")};
        record.unreadable =
            quoteAtFault ? Said(QT_TRANSLATE_NOOP("engine", "A quote opened on line %1 is never closed"),
                                {std::to_string(startLine)})
                         : Said(QT_TRANSLATE_NOOP("engine", "Line %1 is longer than %2 KiB: not a link"),
                                {std::to_string(startLine), std::to_string(kBulkMostLineBytes / 1024)});
        pos_ = end;
        line_ = startLine;
        return true;
    }

    const std::string& text_;
    char separator_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

using Columns = std::array<int, kColumns>;

// The header's columns for `separator`, and how many it named; the link's must be among them.
int HeaderColumns(const std::string& text, char separator, Columns& columns,
                  std::vector<std::string>& unknown)
{
    Reader reader(text, separator);
    Record first;
    if (!reader.Next(first) || !first.unreadable.empty())
        return 0;
    columns.fill(-1);
    unknown.clear();
    int named = 0;
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        const Column column = ColumnNamed(first.fields[i]);
        if (column == kColumns || columns[column] >= 0) {
            if (!first.fields[i].empty())
                unknown.push_back(first.fields[i]);
            continue;
        }
        columns[column] = int(i);
        ++named;
    }
    return columns[kLink] >= 0 ? named : 0;
}

// Whether every sampled record splits by `separator` into two fields or more, a link first.
bool SplitsWith(const std::string& text, char separator)
{
    Reader reader(text, separator);
    Record record;
    int sampled = 0;
    while (sampled < 20 && reader.Next(record)) {
        if (!record.unreadable.empty() || record.fields.size() < 2 || !services::IsOneLink(record.fields[0]))
            return false;
        ++sampled;
    }
    return sampled > 0;
}

std::string Cell(const Record& record, int column)
{
    return column >= 0 && std::size_t(column) < record.fields.size() ? record.fields[std::size_t(column)]
                                                                     : std::string();
}

} // namespace

BulkInput ReadBulk(const QByteArray& bytes)
{
    BulkInput input;
    Decoded decoded = Decode(bytes);
    if (!decoded.error.empty()) {
        input.error = std::move(decoded.error);
        return input;
    }
    if (!decoded.notice.empty())
        input.notices.push_back(std::move(decoded.notice));
    const std::string& text = decoded.text;

    Columns columns{};
    columns.fill(-1);
    std::vector<std::string> unknown;
    int best = 0;
    for (const char separator : {'\t', ';', ','}) {
        Columns found{};
        std::vector<std::string> notKnown;
        if (const int named = HeaderColumns(text, separator, found, notKnown); named > best) {
            best = named;
            columns = found;
            unknown = std::move(notKnown);
            input.separator = separator;
            input.header = true;
        }
    }
    if (!input.header) {
        for (const char separator : {'\t', ';', ','})
            if (SplitsWith(text, separator)) {
                input.separator = separator;
                break;
            }
        for (int i = 0; i < kColumns; ++i)
            columns[std::size_t(i)] = input.separator != 0 || i == kLink ? i : -1;
    }
    for (const std::string& name : unknown)
        input.notices.push_back(
            Said(QT_TRANSLATE_NOOP("engine", "The column \"%1\" is not one Snipwell reads; it is left out"),
                 {sys::Displayable(name.substr(0, 80))}));

    Reader reader(text, input.separator);
    Record record;
    bool first = true;
    while (reader.Next(record)) {
        if (std::exchange(first, false) && input.header)
            continue;
        BulkRow row;
        row.line = record.line;
        row.link = Cell(record, columns[kLink]);
        row.unreadable = record.unreadable;
        if (record.unreadable.empty() && record.lastLine > record.line) {
            // A quote that closes lines later takes the rows between into one field: said on the row.
            row.lastLine = record.lastLine;
            row.note = Said(QT_TRANSLATE_NOOP("engine", "lines %1–%2 read as one row: a quoted field holds "
                                                        "line breaks"),
                            {std::to_string(record.line), std::to_string(record.lastLine)});
        }
        if (decoded.guessed && HostBeyondAscii(row.link))
            row.note = Said(QT_TRANSLATE_NOOP("engine", "the list is not UTF-8, so this host's letters are a "
                                                        "guess: check it"));
        if (row.unreadable.empty()) {
            row.keyword = Cell(record, columns[kKeyword]);
            row.title = Cell(record, columns[kTitle]);
            row.tags = Cell(record, columns[kTags]);
            row.expiry = Cell(record, columns[kExpiry]);
            row.account = Cell(record, columns[kAccount]);
            const bool blank = std::all_of(record.fields.begin(), record.fields.end(),
                                           [](const std::string& f) { return sys::Trim(f).empty(); });
            if (blank && !record.hadSeparator)
                continue; // a line of blanks
            if (blank)
                row.unreadable = Said(QT_TRANSLATE_NOOP("engine", "Line %1 holds nothing but separators"),
                                      {std::to_string(record.line)});
        }
        if (input.rows.size() == kBulkMostRows) {
            input.rows.clear();
            input.error =
                Said(QT_TRANSLATE_NOOP("engine", "The list holds more than %1 rows: split it, and open "
                                                 "each part on its own"),
                     {std::to_string(kBulkMostRows)});
            return input;
        }
        input.rows.push_back(std::move(row));
    }
    return input;
}

BulkInput ReadBulkFile(const std::string& path)
{
    BulkInput input;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        input.error = Said(QT_TRANSLATE_NOOP("engine", "%1 cannot be read: %2"),
                           {sys::Displayable(path), file.errorString().toStdString()});
        return input;
    }
    if (file.size() > kBulkMostBytes) {
        input.error = Said(QT_TRANSLATE_NOOP("engine", "%1 is %2 MB; a list of at most %3 MB is read. Split "
                                                       "it, and open each part on its own"),
                           {sys::Displayable(path), std::to_string((file.size() + 1048575) / 1048576),
                            std::to_string(kBulkMostBytes / 1048576)});
        return input;
    }
    const QByteArray bytes = file.read(kBulkMostBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kBulkMostBytes) {
        input.error = Said(QT_TRANSLATE_NOOP("engine", "%1 cannot be read: %2"),
                           {sys::Displayable(path), file.errorString().toStdString()});
        return input;
    }
    return ReadBulk(bytes);
}

LinkChoice ChoiceOf(const BulkRow& row, std::int64_t now, std::string* why, const std::string& account)
{
    LinkChoice choice;
    choice.keyword = row.keyword;
    choice.title = row.title;
    choice.account = row.account.empty() ? account : row.account;
    std::size_t at = 0;
    while (at <= row.tags.size()) {
        const std::size_t comma = std::min(row.tags.find(',', at), row.tags.size());
        if (std::string tag = sys::Trim(std::string_view(row.tags).substr(at, comma - at)); !tag.empty())
            choice.tags.push_back(std::move(tag));
        at = comma + 1;
    }
    if (!sys::Trim(row.expiry).empty()) {
        const std::optional<std::int64_t> expires = ParseExpiry(sys::Trim(row.expiry), now);
        if (!expires && why)
            *why = Said(QT_TRANSLATE_NOOP("engine", "The expiry \"%1\" is not a time from now (90m, 12h, 7d, "
                                                    "2w), a date (2026-12-31) or a time (2026-12-31T18:00)"),
                        {sys::Displayable(row.expiry)});
        choice.expires = expires.value_or(0);
    }
    return choice;
}

void CheckRows(std::vector<BulkRow>& rows, const Core& core, std::size_t from, std::size_t to,
               std::int64_t now, const std::string& account)
{
    to = std::min(to, rows.size());
    for (std::size_t i = from; i < to; ++i) {
        BulkRow& row = rows[i];
        if (row.state == BulkRow::State::Made || row.state == BulkRow::State::Sending)
            continue;
        row.state = BulkRow::State::Refused;
        row.shortLink.clear();
        row.problem.clear();
        row.kind.clear();
        row.sameAs = 0;
        std::string why;
        if (!row.unreadable.empty()) {
            row.problem = row.unreadable;
            row.kind = row.link.empty() ? "empty" : "unreadable";
            continue;
        }
        if (!services::IsOneLink(row.link)) {
            row.problem = Said(QT_TRANSLATE_NOOP("engine", "Not one web link"));
            row.kind = "not_a_link";
            continue;
        }
        const LinkChoice choice = ChoiceOf(row, now, &why, account);
        if (!why.empty()) {
            row.problem = why;
            row.kind = "choice";
            continue;
        }
        if (const Refusal refusal = core.SendingProblem(choice, Core::KeyRule::Require, row.link)) {
            row.problem = refusal.reason;
            row.kind = refusal.kind == Refusal::Kind::Choice ? "choice" : "settings";
            continue;
        }
        // An imported definition's questions are asked of one link at a time, not of a list.
        const Account* sender = core.AccountFor(row.link, choice);
        for (const services::Question& q : Shortener::Questions(*sender, core.Catalog()))
            if (choice.keyword.empty() || !services::AsksForKeyword(q)) {
                row.problem = Said(QT_TRANSLATE_NOOP("engine", "The service asks \"%1\" of each link: "
                                                               "shorten such links one at a time"),
                                   {q.name});
                row.kind = "choice";
                break;
            }
        if (!row.problem.empty() && row.kind == "choice")
            continue;
        row.state = BulkRow::State::Ready;
        row.problem.clear();
        row.kind.clear();
    }
}

void MarkRepeats(std::vector<BulkRow>& rows)
{
    std::unordered_map<std::string, std::size_t> seen;
    std::unordered_map<std::string, std::size_t> keywords;
    seen.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BulkRow& row = rows[i];
        const bool repeat = row.state == BulkRow::State::Duplicate ||
                            (row.state == BulkRow::State::Refused && row.kind == "keyword_twice");
        if (repeat) {
            row.state = BulkRow::State::Ready;
            row.problem.clear();
            row.kind.clear();
            row.shortLink.clear();
        }
        if (row.state == BulkRow::State::Refused)
            continue;
        std::string key = row.link + '\0' + row.keyword + '\0' + row.title + '\0' + row.tags + '\0' +
                          row.expiry + '\0' + row.account;
        if (const auto [at, fresh] = seen.try_emplace(std::move(key), i); !fresh) {
            if (row.state != BulkRow::State::Ready)
                continue; // sent already: its own result stands
            row.state = BulkRow::State::Duplicate;
            row.sameAs = at->second;
            // A repeat of a link made has that link, in the window and in every export alike.
            if (rows[at->second].state == BulkRow::State::Made)
                row.shortLink = rows[at->second].shortLink;
            row.problem =
                Said(QT_TRANSLATE_NOOP("engine", "The same as row %1"), {std::to_string(at->second + 1)});
            row.kind = "duplicate";
            continue;
        }
        if (row.keyword.empty())
            continue;
        if (const auto [at, fresh] = keywords.try_emplace(row.account + '\0' + row.keyword, i);
            !fresh && row.state == BulkRow::State::Ready) {
            row.state = BulkRow::State::Refused;
            row.problem = Said(QT_TRANSLATE_NOOP("engine", "Row %1 asks for the keyword %2 too"),
                               {std::to_string(at->second + 1), row.keyword});
            row.kind = "keyword_twice";
        }
    }
}

const char* StatusName(BulkRow::State state)
{
    switch (state) {
    case BulkRow::State::Made:
        return "made";
    case BulkRow::State::Failed:
        return "failed";
    case BulkRow::State::Refused:
        return "refused";
    case BulkRow::State::Duplicate:
        return "duplicate";
    case BulkRow::State::Ready:
    case BulkRow::State::Sending:
        break;
    }
    return "waiting";
}

std::string CsvCell(const std::string& text)
{
    std::string cell = text;
    // A spreadsheet runs a cell that starts so as a formula (=HYPERLINK(...), +cmd...): the apostrophe
    // keeps it text, and the spreadsheet hides it.
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos)
        cell.insert(0, 1, '\'');
    if (cell.find_first_of(",;\"\n\r\t") == std::string::npos && sys::Trim(cell) == cell)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

std::string ShortLinkOf(const std::vector<BulkRow>& rows, std::size_t i)
{
    const BulkRow& row = rows[i];
    if (row.shortLink.empty() && row.state == BulkRow::State::Duplicate && row.sameAs < rows.size() &&
        rows[row.sameAs].state == BulkRow::State::Made)
        return rows[row.sameAs].shortLink;
    return row.shortLink;
}

std::string BulkShortLinks(const std::vector<BulkRow>& rows)
{
    std::string lines;
    bool any = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string link = ShortLinkOf(rows, i);
        any = any || !link.empty();
        lines += link + "\n";
    }
    return any ? lines : std::string();
}

std::string BulkCsv(const std::vector<BulkRow>& rows)
{
    std::string csv = "long,short,status,error_kind,error\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        csv += CsvCell(rows[i].link) + ',' + CsvCell(ShortLinkOf(rows, i)) + ',' + StatusName(rows[i].state) +
               ',' + CsvCell(rows[i].kind) + ',' +
               CsvCell(rows[i].state == BulkRow::State::Made ? "" : rows[i].problem) + "\r\n";
    return csv;
}

std::string BulkJson(const std::vector<BulkRow>& rows)
{
    QJsonArray all;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BulkRow& row = rows[i];
        QJsonObject object{{"long", QString::fromStdString(row.link)},
                           {"status", QString::fromLatin1(StatusName(row.state))}};
        if (const std::string link = ShortLinkOf(rows, i); !link.empty())
            object["short"] = QString::fromStdString(link);
        if (!row.kind.empty())
            object["error_kind"] = QString::fromStdString(row.kind);
        if (!row.problem.empty() && row.state != BulkRow::State::Made)
            object["error"] = QString::fromStdString(row.problem);
        all.append(object);
    }
    return QJsonDocument(all).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace engine
