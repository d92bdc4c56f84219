#pragma once

// The factories of the services, one source file each.
#include "services/LinkService.h"

namespace services::detail
{

std::unique_ptr<LinkService> MakeBitlyV3(const std::string& apiBase);
std::unique_ptr<LinkService> MakeBitlyV4(const std::string& apiBase);
std::unique_ptr<LinkService> MakeYourls();
std::unique_ptr<LinkService> MakeIsGd();
std::unique_ptr<LinkService> MakeShlink();
std::unique_ptr<LinkService> MakeKutt();

} // namespace services::detail
