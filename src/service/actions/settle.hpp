#pragma once
// The settler: after a chapter is written, the model lists the entity state changes the
// chapter shows, the entities it introduces and a one-sentence rolling summary. Applying
// the changes (and honouring the author's locks) is the editor's work: the model's answer
// goes back as it was written.

#include "core/error.hpp"
#include "net/request.hpp"
#include "net/response.hpp"
#include "json/json.hpp"

#include <string>
#include <vector>

namespace quor::service {

class Server;

struct SnapshotField {
  std::string key{};
  std::string label{};
  std::string val{};
  bool locked = false; // the author fixed this value by hand
};

struct SettleEntity {
  std::string name{};
  std::vector<std::string> aliases{}; // accepted, never shown to the model
  std::string entityType{};
  std::string foreshadowStatus{}; // empty or "none" when the entity is no foreshadowing thread
  std::vector<SnapshotField> currentSnapshot{}; // empty: not yet on stage
};

struct SettleRequest {
  std::string projectTitle{};
  std::string mode{};
  std::string nodeTitle{};
  std::string nodeContent{};
  std::vector<SettleEntity> existingEntities{};
};

Result<void> bindJSON(const json::Json &v, SnapshotField &f);
Result<void> bindJSON(const json::Json &v, SettleEntity &e);
Result<void> bindJSON(const json::Json &v, SettleRequest &r);

inline constexpr std::size_t kSettleMinChars = 10;       // of the trimmed chapter
inline constexpr std::size_t kSettleChapterChars = 6000; // of the chapter shown to the model

// "POST /api/quorvel/settle": 400 for a chapter too short to settle, else one structured
// generation on the fast model.
void handleSettle(const Server &server, net::Request &req, net::ResponseWriter &w);

} // namespace quor::service
