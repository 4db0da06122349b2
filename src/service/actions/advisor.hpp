#pragma once
// The advisor: a chat beside the manuscript, either with the work's script consultant or,
// in persona mode, with one of its characters frozen at the current chapter. The editor
// sends the whole conversation each time and gets one reply.

#include "core/error.hpp"
#include "net/request.hpp"
#include "net/response.hpp"
#include "json/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quor::service {

class Server;

struct AdvisorMessage {
  std::string role{}; // "user" is the author; any other value the other side
  std::string text{};
};

struct AdvisorPersona {
  std::string name{};
  std::string snapshotSummary{}; // the character's state at this point of the story
  std::string voiceprint{};      // manner of speech and verbal tics
  std::string secret{};          // what the character hides
};

struct AdvisorRequest {
  std::vector<AdvisorMessage> messages{}; // oldest first
  std::string projectTitle{};
  std::string authorIntent{};
  std::string nodeTitle{};
  std::string nodeContent{};
  std::optional<AdvisorPersona> persona{}; // present (an object): persona mode
};

Result<void> bindJSON(const json::Json &v, AdvisorMessage &m);
Result<void> bindJSON(const json::Json &v, AdvisorPersona &p);
Result<void> bindJSON(const json::Json &v, AdvisorRequest &r);

// "POST /api/quorvel/advisor": {"reply": the model's trimmed text}.
void handleAdvisor(const Server &server, net::Request &req, net::ResponseWriter &w);

} // namespace quor::service
