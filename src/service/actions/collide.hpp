#pragma once
// Concept collision: three tags, one per dimension of a high concept, collided by the
// model into three project proposals for a new work. No story context is used.

#include "core/error.hpp"
#include "net/request.hpp"
#include "net/response.hpp"
#include "json/json.hpp"

#include <string>

namespace quor::service {

class Server;

struct CollideRequest {
  std::string motif{};      // core motif or pleasure point
  std::string profession{}; // contrasting profession or anomalous rule
  std::string cost{};       // fatal cost or countdown
  std::string mode{};
};

Result<void> bindJSON(const json::Json &v, CollideRequest &r);

// "POST /api/quorvel/concept-collide": 400 unless all three tags are given (white space
// counts as given), else one structured generation on the smart model.
void handleConceptCollide(const Server &server, net::Request &req, net::ResponseWriter &w);

} // namespace quor::service
