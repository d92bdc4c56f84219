// SPDX-License-Identifier: GPL-3.0-or-later
// Bitly's API v3 "shorten" method with XML answers: the credentials in the query, as that API takes
// them. Bitly has turned v3 off, but a pref.xml that names no service still means this path.
#include "engine/QueryEncoding.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"
#include "system/XmlDocument.h"

namespace engine::services::detail
{

namespace
{

class BitlyV3 final : public LinkService
{
public:
    explicit BitlyV3(std::string apiBase) : apiBase_(std::move(apiBase)) {}

    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        return {"GET",
                apiBase_ + "/v3/shorten?login=" + c.login + "&apiKey=" + c.apiKey +
                    "&longUrl=" + EncodeQueryValue(longLink) + "&format=xml",
                {},
                {}};
    }

    Outcome ReadAnswer(const Answer& answer) const override
    {
        // A redirect is not followed (the request carries the key): its body is no answer of Bitly's.
        if (answer.status >= 300)
            throw sys::Exception("HTTP error " + std::to_string(answer.status));
        sys::TXMLDocument document;
        document.LoadFromXML(answer.body);
        const sys::XmlNode root = document.DocumentElement();
        Outcome outcome;
        if (sys::StrToInt(root.ChildNode("status_code").Text()) == 200) {
            outcome.ok = true;
            outcome.shortLink = root.ChildNode("data").ChildNode("url").Text();
            // Success without a link shows nothing; a link that is no web address is no success.
            if (!outcome.shortLink.empty() && !IsWebAddress(outcome.shortLink))
                throw sys::Exception("the answer's short link is not an http(s) address");
        } else {
            outcome.message = ErrorMessage(root.ChildNode("status_txt").Text());
        }
        return outcome;
    }

private:
    std::string apiBase_;
};

} // namespace

std::unique_ptr<LinkService> MakeBitlyV3(const std::string& apiBase)
{
    return std::make_unique<BitlyV3>(apiBase);
}

} // namespace engine::services::detail
