// SPDX-License-Identifier: GPL-3.0-or-later
// is.gd (and v.gd): no account; GET {server}/create.php with the link in the query, XML answers.
#include "engine/QueryEncoding.h"
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"
#include "system/XmlDocument.h"

namespace engine::services::detail
{

namespace
{

class IsGd final : public LinkService
{
public:
    bool KeywordTaken(const Answer& answer) const override
    {
        return answer.body.find("The shortened URL you picked already exists") != std::string::npos;
    }
    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        return {"GET",
                Join(c.server.empty() ? std::string(kIsGdServer) : c.server, "/create.php") +
                    "?format=xml&url=" + EncodeQueryValue(longLink) +
                    (c.keyword.empty() ? std::string() : "&shorturl=" + EncodeQueryValue(c.keyword)),
                {},
                {}};
    }

    sys::Problem ParametersProblem(const Parameters& c) const override
    {
        if (!c.keyword.empty() && !KeywordOf(c.keyword, 5, 30, "_"))
            return "is.gd takes a keyword of 5 to 30 letters, digits and \"_\"";
        return {};
    }
    Outcome ReadAnswer(const Answer& answer) const override
    {
        // Errors come with 400, 502 or 503 and the same XML: the body decides. A redirect still standing
        // at the end (past the cap, or to a scheme that is refused) is no answer at all.
        if (answer.status >= 300 && answer.status < 400)
            throw sys::Exception("HTTP " + std::to_string(answer.status) +
                                 ": a redirect that was not followed");
        sys::TXMLDocument document;
        document.LoadFromXML(answer.body);
        const sys::XmlNode root = document.DocumentElement();
        if (root.ChildNode("errorcode").Exists() || root.ChildNode("errormessage").Exists())
            return ErrorOrFailure(root.ChildNode("errormessage").Text());
        return LinkOrFailure(root.ChildNode("shorturl").Text());
    }
};

} // namespace

std::unique_ptr<LinkService> MakeIsGd(const std::string& /*apiBase: its own server, or none*/)
{
    return std::make_unique<IsGd>();
}

} // namespace engine::services::detail
