// Kutt (kutt.to or self-hosted): POST {server}/api/v2/links with the API key in X-API-KEY, JSON both
// ways; "reuse" hands back the link made before for the same target.
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"

namespace services::detail
{

namespace
{

class Kutt final : public LinkService
{
public:
    Request BuildRequest(const std::string& longLink, const Credentials& c) const override
    {
        return {"POST",
                Join(c.server.empty() ? std::string("https://kutt.to") : c.server, "/api/v2/links"),
                {"X-API-KEY: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
                "{\"target\":" + JsonString(longLink) + ",\"reuse\":true}"};
    }

    Outcome ReadAnswer(const Answer& answer) const override
    {
        // 201: made now; 200: the link made before for the same target.
        return ReadJsonAnswer(answer, {200, 201}, "link", {"error"});
    }
};

} // namespace

std::unique_ptr<LinkService> MakeKutt(const std::string& /*apiBase: its own server, or none*/)
{
    return std::make_unique<Kutt>();
}

} // namespace services::detail
