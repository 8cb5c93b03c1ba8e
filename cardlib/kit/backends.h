#pragma once

// The kit's two backends, behind kit.h.

#include "cardlib/kit/kit.h"

namespace quorlan::kit::sysfs {
Status scan(const std::string& root, uint16_t vendor, uint16_t device, std::vector<Location>& found);
// On failure `reason` names the file and the cause (empty where the status says it all).
Status readInfo(const Location& where, CardInfo& info, std::string& reason);
Status readConfig(const Location& where, uint32_t offset, void* buffer, uint32_t size);
Status open(const Location& where, std::unique_ptr<Card>& card, std::string& reason);
} // namespace quorlan::kit::sysfs

namespace quorlan::kit::virt {
// The virtual card in `folder`, when a daemon of a trusted user answers there.
Status scan(const std::string& folder, std::vector<Location>& found);
Status readInfo(const Location& where, CardInfo& info);
Status readConfig(const Location& where, uint32_t offset, void* buffer, uint32_t size);
Status open(const Location& where, std::unique_ptr<Card>& card);
} // namespace quorlan::kit::virt
