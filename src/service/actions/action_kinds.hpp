#pragma once
// The one-shot writing aids of the action endpoint: for each actionType, the model tier,
// the user prompt it builds, its system prompt and its answer schema.

#include "service/actions/action_request.hpp"

#include <string>
#include <string_view>

namespace quor::service {

enum class ModelTier { Fast, Smart };

struct ActionKind {
  std::string_view type;
  ModelTier tier;
  std::string (*userPrompt)(const ActionRequest &r, std::string_view header);
  std::string_view system;
  const std::string &(*schema)();
};

// The kind named by `type`, compared exactly; nullptr for any other text (the streamed
// "inline_expand" is not one of these kinds).
const ActionKind *findActionKind(std::string_view type);

} // namespace quor::service
