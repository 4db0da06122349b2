#pragma once
// What the settler tells the model.

#include "service/actions/settle.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quor::service {

extern const std::string_view kSettleSystemPrompt;
extern const std::string_view kSettleSchema; // compact JSON Schema text

// The entity records as the model reads them: one line per entity, one per attribute
// (locked ones marked), a placeholder when there are none.
std::string settleEntityDigest(const std::vector<SettleEntity> &entities);
// Defaults filled, chapter clipped to kSettleChapterChars.
std::string settleUserPrompt(const SettleRequest &r);

} // namespace quor::service
