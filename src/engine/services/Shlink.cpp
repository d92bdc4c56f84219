// Shlink, self-hosted: POST {server}/rest/v3/short-urls with the API key in X-Api-Key, JSON both ways;
// errors are RFC 7807 problem documents.
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"

namespace services::detail
{

namespace
{

class Shlink final : public LinkService
{
public:
    Request BuildRequest(const std::string& longLink, const Credentials& c) const override
    {
        return {"POST",
                Join(c.server, "/rest/v3/short-urls"),
                {"X-Api-Key: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
                "{\"longUrl\":" + JsonString(longLink) + ",\"findIfExists\":true}"};
    }

    Outcome ReadAnswer(const Answer& answer) const override
    {
        // Problem documents carry "detail", some proxies only "title".
        return ReadJsonAnswer(answer, {200}, "shortUrl", {"detail", "title"});
    }
};

} // namespace

std::unique_ptr<LinkService> MakeShlink(const std::string& /*apiBase: its own server, or none*/)
{
    return std::make_unique<Shlink>();
}

} // namespace services::detail
