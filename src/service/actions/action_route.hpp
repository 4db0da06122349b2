#pragma once
// "POST /api/quorvel/action": the editor's toolbox of one-shot writing aids. Every kind
// but the continuation answers with the JSON object the model wrote; "inline_expand"
// answers with an event stream.

#include "net/request.hpp"
#include "net/response.hpp"

#include <string_view>

namespace quor::service {

class Server;

void handleAction(const Server &server, net::Request &req, net::ResponseWriter &w);

// One structured generation on `model` with the service's current configuration, bound to
// the request's context; answers 200 with the decoded value as it is, or the model
// failure's status and message in the error envelope.
void generateActionJSON(const Server &server, net::ResponseWriter &w, net::Request &req,
                        std::string_view model, std::string_view user, std::string_view system,
                        std::string_view schema);

} // namespace quor::service
