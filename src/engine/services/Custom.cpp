// SPDX-License-Identifier: GPL-3.0-or-later
// An imported custom-uploader definition (.sxcu): the request and the reading of its answer are the
// definition's; the transport, its limits and the short-link check are everyone's.
#include "engine/services/Services.h"
#include "engine/services/sxcu/Sxcu.h"
#include "system/SysUtils.h"

namespace engine::services::detail
{

namespace
{

// Lets a user-supplied definition act as a link service: each call fills a fresh context from the
// parameters and hands it, with the definition, to the sxcu functions. Nothing is kept between
// calls but the shared, read-only definition and its sealed values.
class Custom final : public LinkService
{
public:
    explicit Custom(std::shared_ptr<const CustomService> custom) : custom_(std::move(custom)) {}

    Request BuildRequest(const std::string& longLink, const Parameters& p) const override
    {
        sxcu::Context c = ContextFor(p);
        c.input = longLink;
        return sxcu::BuildRequest(Definition(), c);
    }
    // Reads with empty parameters, so the definition sees no key, server or answers; a caller that
    // has them uses ReadAnswerFor.
    Outcome ReadAnswer(const Answer& answer) const override { return ReadAnswerFor(answer, {}); }
    std::vector<Question> Questions(const Parameters& p) const override
    {
        return sxcu::Questions(Definition(), p.apiKey);
    }
    Outcome ReadAnswerFor(const Answer& answer, const Parameters& p) const override
    {
        sxcu::Context c = ContextFor(p);
        return sxcu::ReadAnswer(Definition(), answer, c);
    }

private:
    // Dereferences both pointers unchecked, so neither may be null.
    const sxcu::Definition& Definition() const { return *custom_->definition; }
    sxcu::Context ContextFor(const Parameters& p) const
    {
        sxcu::Context c;
        c.key = p.apiKey;
        c.server = p.server;
        c.answers = p.answers;
        // Captures the shared pointer by value, so the sealed values outlive this object if the
        // context does. A missing name throws rather than yielding an empty value.
        c.sealed = [custom = custom_](const std::string& name) {
            const auto it = custom->sealed.find(name);
            if (it == custom->sealed.end())
                throw sys::Exception("the value kept sealed for " + name + " cannot be opened here");
            return it->second;
        };
        return c;
    }

    std::shared_ptr<const CustomService> custom_;
};

} // namespace

std::unique_ptr<LinkService> MakeCustom(std::shared_ptr<const CustomService> custom)
{
    return std::make_unique<Custom>(std::move(custom));
}

} // namespace engine::services::detail
