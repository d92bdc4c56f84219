// Shlink, self-hosted: POST {server}/rest/v3/short-urls with the API key in X-Api-Key, JSON both ways;
// errors are RFC 7807 problem documents.
#include "services/ServiceHelpers.h"
#include "services/Services.h"

namespace services::detail
{

namespace
{

class Shlink final : public LinkService
{
public:
    Request BuildRequest(const std::string& longLink, const Credentials& c) const override
    {
        // findIfExists asks the server to hand back a short link it already has for this address
        // instead of making another.
        return {"POST",
                Join(c.server, "/rest/v3/short-urls"),
                {"X-Api-Key: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
                "{\"longUrl\":" + JsonString(longLink) + ",\"findIfExists\":true}"};
    }

    Outcome ReadAnswer(const Answer& answer) const override
    {
        const auto json = JsonObject(answer.body);
        // The lines below dereference json, so they count on Unreadable not returning.
        if (!json)
            Unreadable("the answer is not a JSON object");
        // Only 200 is read as success; any other status, 201 included, goes on to the error
        // fields.
        if (answer.status == 200)
            return LinkOrFailure(JsonText(*json, "shortUrl"));
        const std::string detail = JsonText(*json, "detail");
        // The specific detail wins, and the general title serves when detail is empty.
        return ErrorOrFailure(detail.empty() ? JsonText(*json, "title") : detail);
    }
};

} // namespace

std::unique_ptr<LinkService> MakeShlink()
{
    return std::make_unique<Shlink>();
}

} // namespace services::detail
