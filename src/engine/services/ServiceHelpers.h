// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the services share: joining a base address and a path, JSON answers, the failure texts.
#include "engine/services/LinkService.h"

#include <QJsonObject>
#include <initializer_list>
#include <optional>
#include <string>

namespace engine::services::detail
{

// `base` without its trailing slashes, then `path` (which starts with "/").
std::string Join(const std::string& base, const std::string& path);

// A JSON string literal with its quotes.
std::string JsonString(const std::string& text);

// One member of a JSON body: a string, or with `literal` a JSON literal (true, false, a number) as
// written. A member whose value is empty is left out: a field the user left empty is not sent at all.
struct JsonMember {
    const char* name;
    std::string value;
    bool literal = false;
};
// A compact JSON object of `members`, in their order.
std::string JsonBody(std::initializer_list<JsonMember> members);

// Whether `text` is `min` to `max` characters, each a letter or digit of ASCII or one of `extra`.
bool KeywordOf(const std::string& text, std::size_t min, std::size_t max, std::string_view extra);

// The answer's body as a JSON object; nothing when it is not one.
std::optional<QJsonObject> JsonObject(const std::string& body);

// The named member when it is a non-empty string.
std::string JsonText(const QJsonObject& object, const char* name);

// Success with `link` when it is an http(s) address; otherwise throws, as for an unreadable answer.
Outcome LinkOrFailure(const std::string& link);

// ErrorMessage(text) when `text` is not empty; otherwise throws, as for an unreadable answer.
Outcome ErrorOrFailure(const std::string& text);

[[noreturn]] void Unreadable(const char* why);

// The last segment of the short link's path (its keyword or short code), percent-encoded for the path
// of a request; throws for a link without one.
std::string ShortCode(const std::string& shortLink);

// The host of the short link (Bitly's bitlink id is host/code).
std::string HostOf(const std::string& shortLink);

// Where the UTC day of `when` falls in a 30-day series that ends with the UTC day of `now` (0 the
// oldest, 29 today), or -1 outside it.
int DayIndex(std::int64_t when, std::int64_t now);

// A count that an answer gives as a number or as a string of digits; -1 for anything else.
std::int64_t JsonCount(const QJsonValue& value);

// A JSON array of strings, written as JsonBody's literal; "" for none (the member is then left out).
std::string JsonStrings(const std::vector<std::string>& items);
// The strings of a JSON array; other members are skipped.
std::vector<std::string> StringsOf(const QJsonValue& value);
// A time (seconds since the epoch) as ISO 8601 in UTC: "2026-12-23T10:00:00Z".
std::string IsoTime(std::int64_t when);
// A time as servers write it (ISO 8601 with or without an offset or milliseconds, or "YYYY-MM-DD
// HH:MM:SS" in UTC) in seconds since the epoch; 0 for none or one that cannot be read.
std::int64_t TimeOf(const QJsonValue& value);
// `text` percent-encoded for one segment of a path.
std::string PathSegment(const std::string& text);

// An answer that only status 200 makes useful (a domains list, click counts) as a JSON object; throws with
// the service's text from the first of `errorFields` that has one (or the HTTP status) for any status but
// 200.
QJsonObject OkJsonAnswer(const Answer& answer, std::initializer_list<const char*> errorFields);

// A JSON answer: on one of the `success` statuses the link in `linkField`; on any other status the
// service's error text, from the first of `errorFields` that has one.
Outcome ReadJsonAnswer(const Answer& answer, std::initializer_list<long> success, const char* linkField,
                       std::initializer_list<const char*> errorFields);

} // namespace engine::services::detail
