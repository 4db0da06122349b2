#pragma once
// A streamed model answer: the provider's server-sent event stream is read line
// by line and every non-empty text piece goes to the caller's callback, in order, as soon
// as its line arrives. A stream silent for longer than `streamIdle` fails.

#include "core/error.hpp"
#include "net/byte_reader.hpp"
#include "net/context.hpp"
#include "service/config.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace quor::service::llm {

inline constexpr std::size_t kRefusedStreamBodyLimit = 64 * 1024; // body of a non-2xx stream
// The failure of a body that ended without one event the protocol understands, or in the
// middle of an event that does not decode (a page, a proxy's bytes, a cut line).
inline constexpr std::string_view kNotAnEventStream = "模型服务返回的不是可识别的流式数据";

// Takes one piece of text; a failure stops the stream and becomes its result.
using TextCallback = std::function<Result<void>(std::string_view piece)>;
// Takes the payload of one "data:" line; gives true when the stream is done.
using EventHandler = std::function<Result<bool>(std::string_view payload)>;

// geminiStream when `Provider` is exactly "gemini", else openAIStream. Success means the
// stream ended normally ("[DONE]", or the end of a body whose last payload decoded). Bounded only
// by the caller's context and the idle limit, which also bounds the wait for the answer's header.
// The callback runs on the caller's thread, never concurrently with itself.
Result<void> stream(const Config &c, const net::Context &ctx, std::string_view model,
                    std::string_view user, std::string_view system, const TextCallback &onText);
Result<void> openAIStream(const Config &c, const net::Context &ctx, std::string_view model,
                          std::string_view user, std::string_view system,
                          const TextCallback &onText);
Result<void> geminiStream(const Config &c, const net::Context &ctx, std::string_view model,
                          std::string_view user, std::string_view system,
                          const TextCallback &onText);

// Reads `body` and runs `handler` on the caller's thread for each "data:" payload. A body
// that can time its reads out (setReadDeadline) is read on the caller's thread; any
// other on a reader thread that hands over one line at a time (it is never more than one
// line ahead).
// Ends with the context's failure, the reader's failure, the idle time-out, a handler
// failure, or success at "done" or the end of the body. Before it returns, the body is
// interrupted and any reader thread joined.
Result<void> readSSE(const net::Context &ctx, net::ByteReader &body, Duration idle,
                     const EventHandler &handler);

// The protocol handlers: chat completions ("[DONE]", choices, and Gemini-shaped
// candidates) and Gemini (candidates only, never done).
EventHandler openAIEventHandler(const TextCallback &onText);
EventHandler geminiEventHandler(const TextCallback &onText);

// "流式响应超时（超过 %dms 无新数据）"
std::string streamIdleMessage(Duration idle);

} // namespace quor::service::llm
