#include "service/llm/stream.hpp"

#include "net/http_client.hpp"
#include "net/sse_reader.hpp"
#include "service/llm/provider.hpp"
#include "service/llm/wire.hpp"
#include "text/utf8.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quor::service::llm {

namespace {

// The meeting point of the reader thread and the caller. It holds no line in store: the
// reader offers a view of its current line and waits until the caller has copied it, so
// the reader never reads a line before the caller took the one before.
//
// A line changes hands twice per event at the least, and waking a sleeping thread costs
// far more than the hand-over itself (hundreds of microseconds on some virtual machines,
// enough for a paced stream to fall behind). So each side first looks for a short while
// whether the other has already answered, and only then sleeps; wake-ups are sent after
// the lock is released so that the woken thread does not block on it at once.
struct Handover {
  std::mutex mu;
  std::condition_variable toCaller; // a line, the outcome, or the context's end
  std::condition_variable toReader; // the line was taken, or the caller left
  std::string_view line;
  std::atomic<bool> hasLine{false};  // written under `mu`
  std::atomic<bool> finished{false}; // no more lines will come; written under `mu`
  std::optional<Error> outcome;      // the reader's failure, reported with `finished`
  std::atomic<bool> callerGone{false};

  void wakeAll() {
    { std::lock_guard lock(mu); }
    toCaller.notify_all();
    toReader.notify_all();
  }
};

constexpr auto kSpinLimit = std::chrono::microseconds(50);

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Whether `ready` came true within the spin limit. Looks without any system call (a
// yield or a clock read can cost as much as the hand-over on a virtual machine).
template <class Pred> bool spinUntil(Pred ready) {
  auto until = net::Clock::now() + kSpinLimit;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready())
        return true;
      cpuRelax();
    }
    if (net::Clock::now() >= until)
      return ready();
  }
}

void readLines(net::ByteReader &body, Handover &h) {
  net::LineReader lines(body);
  std::optional<Error> outcome;
  auto taken = [&] { return !h.hasLine.load() || h.callerGone.load(); };
  for (;;) {
    auto next = lines.next();
    if (!next) {
      outcome = next.error();
      break;
    }
    if (!*next)
      break;
    {
      std::lock_guard lock(h.mu);
      if (h.callerGone)
        return;
      h.line = **next;
      h.hasLine = true;
    }
    h.toCaller.notify_one();
    // Wait until the caller took the line (or left) before reading the next one.
    if (!spinUntil(taken)) {
      std::unique_lock lock(h.mu);
      h.toReader.wait(lock, taken);
    }
    if (h.callerGone)
      return;
  }
  {
    std::lock_guard lock(h.mu);
    h.outcome = std::move(outcome);
    h.finished = true;
  }
  h.toCaller.notify_one();
}

// Runs the pieces of one decoded event through the callback.
Result<void> deliver(const wire::Answer &event, bool choices, const TextCallback &onText) {
  if (choices)
    for (const auto &choice : event.choices) {
      const std::string &piece = !choice.delta.content.empty() ? choice.delta.content : choice.text;
      if (!piece.empty())
        if (auto r = onText(piece); !r)
          return r;
    }
  for (const auto &candidate : event.candidates)
    for (const auto &part : candidate.content.parts)
      if (!part.text.empty())
        if (auto r = onText(part.text); !r)
          return r;
  return {};
}

// What a stream's payloads looked like: a body that ended without one event the handler
// understood, or in the middle of one, is not the provider's answer (an error page sent
// as 200, a proxy's garbage, a cut line) and must not pass for a finished empty answer.
struct Framing {
  bool understood = false;  // some payload decoded
  bool lastSkipped = false; // the latest payload did not decode
};

// Ends the handler's work on a payload: a decoded event is noted as understood.
Result<bool> noteDecoded(Framing &framing, bool decoded) {
  framing.lastSkipped = !decoded;
  framing.understood = framing.understood || decoded;
  return false;
}

EventHandler openAIHandler(const TextCallback &onText, std::shared_ptr<Framing> framing) {
  return [onText, framing](std::string_view payload) -> Result<bool> {
    if (text::trimSpace(payload) == "[DONE]")
      return true;
    wire::Answer event;
    if (!wire::decodeInto(payload, event))
      return noteDecoded(*framing, false); // not JSON of the known shape: skipped
    if (event.error && !event.error->message.empty())
      return fail(internalError(event.error->message));
    if (auto r = deliver(event, true, onText); !r)
      return fail(r.error());
    return noteDecoded(*framing, true);
  };
}

EventHandler geminiHandler(const TextCallback &onText, std::shared_ptr<Framing> framing) {
  return [onText, framing](std::string_view payload) -> Result<bool> {
    wire::Answer event;
    if (!wire::decodeInto(payload, event))
      return noteDecoded(*framing, false);
    if (event.error && !event.error->message.empty())
      return fail(internalError(event.error->message));
    if (auto r = deliver(event, false, onText); !r)
      return fail(r.error());
    return noteDecoded(*framing, true);
  };
}

using HandlerMaker = EventHandler (*)(const TextCallback &, std::shared_ptr<Framing>);

Result<void> runStream(const Config &c, const net::Context &ctx, Result<net::HttpRequest> req,
                       HandlerMaker makeHandler, const TextCallback &onText) {
  if (!req)
    return fail(req.error());
  net::FetchOptions options;
  options.headerTimeout = c.streamIdle;
  options.headerTimeoutMessage = streamIdleMessage(c.streamIdle);
  auto resp = net::fetchStream(ctx, *req, options);
  if (!resp)
    return fail(resp.error());
  net::ResponseStream &body = **resp;
  if (body.status() < 200 || body.status() > 299) {
    auto [text, readError] =
        body.readUpTo(kRefusedStreamBodyLimit); // a read failure is not reported
    (void)readError;
    return fail(llmError(body.status(), std::move(text)));
  }
  auto framing = std::make_shared<Framing>();
  bool done = false;
  EventHandler handler = makeHandler(onText, framing);
  auto r = readSSE(ctx, body, c.streamIdle, [&](std::string_view payload) -> Result<bool> {
    auto out = handler(payload);
    done = out && *out;
    return out;
  });
  if (r && !done && (!framing->understood || framing->lastSkipped))
    return fail(internalError(std::string(kNotAnEventStream)));
  return r;
}

} // namespace

std::string streamIdleMessage(Duration idle) {
  return "流式响应超时（超过 " + std::to_string(idle.count()) + "ms 无新数据）";
}

EventHandler openAIEventHandler(const TextCallback &onText) {
  return openAIHandler(onText, std::make_shared<Framing>());
}

EventHandler geminiEventHandler(const TextCallback &onText) {
  return geminiHandler(onText, std::make_shared<Framing>());
}

Result<void> stream(const Config &c, const net::Context &ctx, std::string_view model,
                    std::string_view user, std::string_view system, const TextCallback &onText) {
  if (c.provider == kGemini)
    return geminiStream(c, ctx, model, user, system, onText);
  return openAIStream(c, ctx, model, user, system, onText);
}

Result<void> openAIStream(const Config &c, const net::Context &ctx, std::string_view model,
                          std::string_view user, std::string_view system,
                          const TextCallback &onText) {
  return runStream(c, ctx, openAIRequest(c, model, user, system, true), openAIHandler, onText);
}

Result<void> geminiStream(const Config &c, const net::Context &ctx, std::string_view model,
                          std::string_view user, std::string_view system,
                          const TextCallback &onText) {
  return runStream(c, ctx, geminiRequest(c, model, user, system, false, true), geminiHandler,
                   onText);
}

namespace {

// One line of the stream: a "data:" payload goes to the handler, anything else is
// skipped. True when the handler says the stream is done.
Result<bool> takeLine(std::string_view line, const EventHandler &handler) {
  std::string_view trimmed = text::trimSpace(line);
  if (!trimmed.starts_with("data:"))
    return false;
  std::string_view payload = text::trimSpace(trimmed.substr(5));
  if (payload.empty())
    return false;
  try {
    return handler(payload);
  } catch (const std::exception &e) { // a callback that throws still ends the stream cleanly
    return fail(internalError(e.what()));
  }
}

// For a source that can time its own reads out (a provider's answer: its reads also end
// with the context): the lines are read on the caller's thread, which saves waking a
// second thread for every line.
Result<void> readSSEHere(const net::Context &ctx, net::ByteReader &body, Duration idle,
                         const EventHandler &handler) {
  net::LineReader lines(body);
  Result<void> result;
  for (;;) {
    if (auto e = ctx.err()) {
      result = fail(std::move(*e));
      break;
    }
    auto until = net::Clock::now() + idle;
    const bool idleFirst = !ctx.deadline() || until <= *ctx.deadline();
    body.setReadDeadline(idleFirst ? until : *ctx.deadline());
    auto next = lines.next();
    if (!next) {
      if (auto e = ctx.err())
        result = fail(std::move(*e));
      else if (idleFirst && net::Clock::now() >= until)
        result = fail(internalError(streamIdleMessage(idle)));
      else
        result = fail(next.error());
      break;
    }
    if (!*next)
      break;
    auto done = takeLine(**next, handler);
    if (!done) {
      result = fail(done.error());
      break;
    }
    if (*done)
      break;
  }
  body.setReadDeadline(std::nullopt);
  body.interrupt();
  return result;
}

} // namespace

Result<void> readSSE(const net::Context &ctx, net::ByteReader &body, Duration idle,
                     const EventHandler &handler) {
  if (body.setReadDeadline(std::nullopt))
    return readSSEHere(ctx, body, idle, handler);
  auto h = std::make_shared<Handover>();
  std::thread reader;
  try {
    reader = std::thread([&body, h] { readLines(body, *h); });
  } catch (const std::exception &e) {
    return fail(internalError(std::string("无法启动流式读取：") + e.what()));
  }
  auto cancelId = ctx.onCancel([h] { h->wakeAll(); });

  Result<void> result;
  std::string line;
  auto idleDeadline = net::Clock::now() + idle;
  auto lineOrEnd = [&h] { return h->hasLine.load() || h->finished.load(); };
  for (bool running = true; running;) {
    spinUntil(lineOrEnd);
    bool took = false;
    {
      std::unique_lock lock(h->mu);
      for (;;) {
        if (auto e = ctx.err()) {
          result = fail(std::move(*e));
          running = false;
          break;
        }
        if (net::Clock::now() >= idleDeadline) {
          result = fail(internalError(streamIdleMessage(idle)));
          running = false;
          break;
        }
        if (h->hasLine) {
          line.assign(h->line);
          h->hasLine = false;
          took = true;
          break;
        }
        if (h->finished) {
          // The outcome decides: a read failure is never taken for a normal end.
          if (h->outcome)
            result = fail(*h->outcome);
          running = false;
          break;
        }
        auto until = idleDeadline;
        if (auto d = ctx.deadline(); d && *d < until)
          until = *d;
        h->toCaller.wait_until(lock, until);
      }
    }
    if (took)
      h->toReader.notify_one();
    if (!running)
      break;
    idleDeadline = net::Clock::now() + idle; // every line counts
    auto done = takeLine(line, handler);
    if (!done) {
      result = fail(done.error());
      break;
    }
    if (*done)
      break;
  }

  {
    std::lock_guard lock(h->mu);
    h->callerGone = true;
  }
  h->toReader.notify_all();
  body.interrupt();
  reader.join();
  ctx.removeCallback(cancelId);
  return result;
}

} // namespace quor::service::llm
