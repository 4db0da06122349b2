#pragma once
// What concept collision tells the model.

#include "service/actions/collide.hpp"

#include <string>
#include <string_view>

namespace quor::service {

extern const std::string_view kCollideSystemPrompt;
extern const std::string_view kCollideSchema; // compact JSON Schema text

// The genre label of the mode and the three tags as given, unclipped.
std::string collideUserPrompt(const CollideRequest &r);

} // namespace quor::service
