// Bitly's API v4: POST /v4/shorten with the access token as a bearer token, JSON both ways.
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"

namespace services::detail
{

namespace
{

class BitlyV4 final : public LinkService
{
public:
    explicit BitlyV4(std::string apiBase) : apiBase_(std::move(apiBase)) {}

    Request BuildRequest(const std::string& longLink, const Credentials& c) const override
    {
        return {"POST",
                Join(c.server.empty() ? apiBase_ : c.server, "/v4/shorten"),
                {"Authorization: Bearer " + c.apiKey, "Content-Type: application/json",
                 "Accept: application/json"},
                "{\"long_url\":" + JsonString(longLink) + "}"};
    }

    Outcome ReadAnswer(const Answer& answer) const override
    {
        // 200: the link existed already; 201: made now.
        return ReadJsonAnswer(answer, {200, 201}, "link", {"message"});
    }

private:
    std::string apiBase_;
};

} // namespace

std::unique_ptr<LinkService> MakeBitlyV4(const std::string& apiBase)
{
    return std::make_unique<BitlyV4>(apiBase);
}

} // namespace services::detail
