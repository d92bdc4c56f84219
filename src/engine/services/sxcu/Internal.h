// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the parts of the definition reader share among themselves; not for use outside sxcu/.
#include "engine/services/sxcu/Sxcu.h"
#include "system/Problem.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine::services::sxcu::detail
{

bool EqualNoCase(std::string_view a, std::string_view b);
std::string Lower(std::string_view text);
std::string Quote(const std::string& text);
std::vector<int> VersionNumbers(const std::string& version);
bool KnownName(std::string_view name);
sys::Problem DataSyntaxProblem(std::string_view data, bool kept);
std::string EscapeArgument(std::string_view text);
std::string DollarName(std::string_view token);
std::string FromDollarSyntax(std::string_view text, const std::vector<std::string>& regexList);
bool HasDollarToken(std::string_view text);
std::string PercentEncode(std::string_view text);
std::string JsonEscape(std::string_view text);
std::string XmlEscape(std::string_view text);
std::string Encode(const std::string& text, Encoding encoding);
std::string JsonPath(const std::string& document, std::string path);
std::string XPath(const std::string& document, const std::string& path);
std::string Regex(const std::string& text, const std::string& pattern, const std::string& group);
std::string Trimmed(const std::string& text);
std::string StringMember(const Json& root, std::string_view name);
Pairs PairsMember(const Json& root, std::string_view name);
std::string KeyFieldOf(const Definition& d);
// True when a header's name or value holds CR, LF or NUL: it would not stay one header line.
bool HeaderLineProblem(std::string_view name, std::string_view value);

} // namespace engine::services::sxcu::detail
