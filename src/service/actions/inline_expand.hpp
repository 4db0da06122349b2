#pragma once
// The inline continuation: the model's next stretch of the chapter relayed to the editor
// as server-sent events while it is written. Status 200 whatever happens; one
// {"type":"token","text":...} event per piece, then the done event or one
// {"type":"error","message":...} event.

#include "net/request.hpp"
#include "net/response.hpp"
#include "service/actions/action_request.hpp"

#include <string_view>

namespace quor::service {

class Server;

void handleInlineExpand(const Server &server, net::ResponseWriter &w, net::Request &req,
                        std::string_view header, const ActionRequest &r);

} // namespace quor::service
