// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The factories of the services, one source file each. Each takes the build's API base address; only the
// Bitly services use it.
#include "engine/services/LinkService.h"

namespace engine::services::detail
{

std::unique_ptr<LinkService> MakeBitlyV3(const std::string& apiBase);
std::unique_ptr<LinkService> MakeBitlyV4(const std::string& apiBase);
std::unique_ptr<LinkService> MakeYourls(const std::string& apiBase);
std::unique_ptr<LinkService> MakeIsGd(const std::string& apiBase);
std::unique_ptr<LinkService> MakeShlink(const std::string& apiBase);
std::unique_ptr<LinkService> MakeKutt(const std::string& apiBase);

// Where a service that may be self-hosted goes when no server is given.
inline constexpr const char* kKuttServer = "https://kutt.to";
inline constexpr const char* kIsGdServer = "https://is.gd";

} // namespace engine::services::detail

namespace engine::services::detail
{
// An imported definition: the request and the answer as its file describes them.
std::unique_ptr<LinkService> MakeCustom(std::shared_ptr<const CustomService> custom);
} // namespace engine::services::detail
