// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Custom-uploader definitions (.sxcu) of the URL-shortener kind: reading a file, its two syntaxes, and
// building the request and reading the answer it describes. Pure code, no network and no widgets.
#include "engine/services/LinkService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::services::sxcu
{

// A JSON value with its object members in the order the file gives them (a request is built in that
// order). Numbers and literals keep the text they were written with.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    struct Member;
    Kind kind = Kind::Null;
    std::string text;            // String, Number, Bool
    std::vector<Json> items;     // Array
    std::vector<Member> members; // Object
    // The member called `name` (compared without case, as the format's own reader does), or nullptr.
    const Json* Find(std::string_view name) const;
};
struct Json::Member {
    Member(std::string name, Json value) : first(std::move(name)), second(std::move(value)) {}
    std::string first;
    Json second;
};
// Throws sys::Exception naming where the text stops being JSON.
Json ParseJson(std::string_view text);
// Pretty-printed with two spaces, members in order.
std::string WriteJson(const Json& value, int indent = 0);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One definition as this program keeps it: always in the current syntax (an older file is converted
// when read).
struct Definition {
    std::string version;
    std::string name;
    std::string destinationType;
    std::string method = "POST";
    std::string requestUrl; // without a query: one given in the file is moved to the parameters
    // A template for a self-hosted server names its host as a placeholder ("https://[your instance]");
    // that text is kept here, requestUrl holds the path alone, and each request goes to the server the
    // user gave (Context::server), to which alone its key is bound.
    std::string hostPlaceholder;
    Pairs parameters;
    Pairs headers;
    std::string body = "None"; // None, MultipartFormData, FormURLEncoded, JSON, XML
    Pairs arguments;
    std::string data;
    std::string url;
    std::string errorMessage;
    // Where the key box's key goes ("Headers/Authorization", "Parameters/api_key", ...), or "".
    std::string keyField;
    // How many {select:...} the request asks (those of the answer's templates are numbered on).
    int requestSelects = 0;
};

// The largest definition file taken.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} * 1024;

// Reads a definition file's text; throws sys::Exception with what is wrong (not JSON, not a URL
// shortener, Binary, a method or request URL that cannot be used, unknown syntax). The older dollar
// syntax (Version 13.7.1 and older, or no Version and dollar tokens) is converted, RegexList included.
// `kept`: a file of ours, which may hold the key's own token.
Definition Read(std::string_view text, bool kept = false);
// The definition as a .sxcu file in the current syntax, with a Version above 13.7.1.
std::string Write(const Definition& definition);

// Whether a field of that name holds a secret: Authorization, or a name holding key, token, secret,
// signature, auth or password (without case).
bool IsSecretName(std::string_view name);
// Whether a secret field's value is only the file author's placeholder ("YOUR_API_KEY", "Your
// signature", "<token>", ...), not a key.
bool IsPlaceholder(std::string_view value);
// `text` as literal text of the current syntax: backslash, braces and the argument separator escaped.
std::string Escape(std::string_view text);
// The token that stands for the key box's key in a kept file, and for a value kept sealed elsewhere.
inline constexpr std::string_view kKeyToken = "{snipwellkey}";
std::string SealedToken(const std::string& name);
// A JSON Data's members whose names hold a secret (IsSecretName), at any depth: each string value is
// given to `replace` with its field ("Data/<member>"), and replaced by what it returns (nothing: left
// as it is). Returns the Data written anew when anything was replaced; otherwise, and for a body that is
// not JSON or Data that does not parse, Data as it is.
std::string ReplaceDataSecrets(
    const Definition& definition,
    const std::function<std::optional<std::string>(const std::string& field, const std::string& value)>&
        replace);

using Question = services::Question;

// How {input} goes into the text around it.
enum class Encoding { Raw, Url, Json, Xml };

// What a template is evaluated with.
struct Context {
    std::string input;                        // the long link
    Encoding encoding = Encoding::Raw;        // for {input}
    bool percentTokens = false;               // expand %y, %mo, %guid... in the template's own text
    const services::Answer* answer = nullptr; // for {response}, {json:...}, {header:...}...
    std::string key;                          // the key box's key, for the key's token
    std::string server;                       // the user's server, for a hostPlaceholder definition
    std::function<std::string(const std::string& name)> sealed; // the value kept sealed as `name`
    std::map<std::string, std::string> answers;                 // questions answered, by name
    std::vector<Question>* questions = nullptr;  // when set, questions are collected, not asked
    std::vector<std::string>* outputs = nullptr; // {outputbox:...} texts
    int selects = 0;                             // select questions met so far (for their names)
};

// Evaluates `text` in the current syntax; throws sys::Exception for unknown or broken syntax and
// for a question without an answer.
std::string Evaluate(std::string_view text, Context& context);

// The %-tokens of the format in `text` (date and time, random characters, GUID, Unix time).
std::string ExpandPercentTokens(std::string_view text);

// The request `definition` describes for `longLink`; throws as Evaluate does.
services::Request BuildRequest(const Definition& definition, Context& context);
// Every question the definition asks before a request.
std::vector<Question> Questions(const Definition& definition, const std::string& key);
// The answer read as the definition says: a 2xx status and a URL that passes the short-link check, or
// on another status the ErrorMessage's text. Throws where neither gives anything.
services::Outcome ReadAnswer(const Definition& definition, const services::Answer& answer, Context& context);

} // namespace engine::services::sxcu
