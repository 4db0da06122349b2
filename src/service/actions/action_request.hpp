#pragma once
// The body of the action endpoint, and the story-context header that opens most writing
// prompts.

#include "core/error.hpp"
#include "service/actions/story_context.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quor::service {

struct ActionRequest {
  std::string actionType{};
  std::string projectTitle{};
  std::string mode{}; // "novel", "screenplay" or "short_drama"
  std::string authorIntent{};
  std::string currentFocus{};
  std::string nodeTitle{};
  std::string content{};      // the whole current chapter
  std::string selectedText{}; // the editor's selection
  std::string intentPrompt{}; // the user's free instruction or query
  std::int64_t targetWords = 0;
  std::string tone{}; // "intense", "restrained" or anything else
  std::string avoidText{};
  std::vector<std::string> existingNames{};
  std::string povName{};
  service::ArcCompass arcCompass{};
};

Result<void> bindJSON(const json::Json &v, ActionRequest &r);

// Title, mode, intent, focus and chapter, each defaulted when empty; the point-of-view
// lock as a sixth line when povName is given. No trailing line feed.
std::string contextHeader(const ActionRequest &r);

} // namespace quor::service
