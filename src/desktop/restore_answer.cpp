#include "desktop/restore_answer.hpp"

#include "core/log.hpp"
#include "text/utf8.hpp"
#include "json/stream_compactor.hpp"
#include "json/writer.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace quor::desktop {

namespace {

// A stored copy that is not one JSON value cannot be embedded in the answer.
constexpr const char *kStoredCopyBroken = "本地保存的工作区不是合法 JSON：";

// Looked at from each end for the blanks around the document.
constexpr std::size_t kTrimWindowBytes = 4096;
// The longest UTF-8 sequence: a window's edge may cut one in two.
constexpr std::size_t kLongestRune = 4;

struct Range {
  std::uint64_t begin = 0, end = 0;
  std::uint64_t size() const { return end - begin; }
};

Result<std::string_view> readAt(workspace::CopyReader &copy, std::uint64_t offset,
                                std::size_t length, std::string &buffer) {
  buffer.resize(length);
  if (auto r = copy.read(offset, buffer); !r)
    return fail(r.error());
  return std::string_view(buffer);
}

// The document without the Unicode blanks around it. The store accepts them (it only
// looks for "{" after them), but they are not JSON, so they are dropped rather than
// making the copy impossible to restore. A window is read again from where a blank cut
// by its edge begins.
Result<Range> trimmedRange(workspace::CopyReader &copy, std::string &buffer) {
  Range r{0, copy.size()};
  while (r.begin < r.end) {
    auto window =
        readAt(copy, r.begin, std::min<std::uint64_t>(kTrimWindowBytes, r.size()), buffer);
    if (!window)
      return fail(window.error());
    const bool last = window->size() == r.size();
    const std::size_t kept = text::trimLeftSpace(*window).size();
    r.begin += window->size() - kept;
    if (kept == window->size() || last || kept >= kLongestRune)
      break;
  }
  while (r.end > r.begin) {
    const std::size_t length = std::min<std::uint64_t>(kTrimWindowBytes, r.size());
    auto window = readAt(copy, r.end - length, length, buffer);
    if (!window)
      return fail(window.error());
    const bool first = length == r.size();
    const std::size_t kept = text::trimRightSpace(*window).size();
    r.end -= window->size() - kept;
    if (kept == window->size() || first || kept >= kLongestRune)
      break;
  }
  return r;
}

// Walks the range piece by piece, handing each to `use`.
template <class Use>
Result<void> eachPiece(workspace::CopyReader &copy, Range range, std::string &buffer, Use use) {
  for (std::uint64_t at = range.begin; at < range.end;) {
    auto piece =
        readAt(copy, at, std::min<std::uint64_t>(kRestorePieceBytes, range.end - at), buffer);
    if (!piece)
      return fail(piece.error());
    at += piece->size();
    if (auto r = use(*piece, at); !r)
      return r;
  }
  return {};
}

Error brokenCopy(const Error &e) {
  return internalError(kStoredCopyBroken + e.text());
}

// Members in the sorted order of their names, the document last.
std::string answerHead(const workspace::BackupInfo &info) {
  std::string head = "{\"appVersion\":";
  json::appendString(head, info.appVersion);
  head.append(",\"bytes\":").append(std::to_string(info.bytes));
  head.append(",\"createdAt\":");
  json::appendString(head, info.createdAt);
  head.append(",\"workspace\":");
  return head;
}
constexpr std::string_view kAnswerTail = "}\n";

// A document stored in the answer's own form goes out as it is read: one pass, and no
// byte looked at.
Result<void> sendAsStored(workspace::CopyReader &copy, net::ResponseWriter &w) {
  std::string out = answerHead(copy.info());
  w.headers().set("Content-Type", "application/json; charset=utf-8");
  if (auto r = w.beginBody(200, out.size() + copy.size() + kAnswerTail.size()); !r)
    return r;
  if (auto r = w.write(out); !r)
    return r;
  std::string in;
  auto sent =
      eachPiece(copy, Range{0, copy.size()}, in, [&](std::string_view piece, std::uint64_t next) {
        copy.forgetBefore(next);
        return w.write(piece);
      });
  if (!sent)
    return sent;
  return w.write(kAnswerTail);
}

// Failing to note the flag costs only the next restore's speed.
void noteCompactForm(workspace::CopyReader &copy, bool compact) {
  if (auto r = copy.noteCompactForm(compact); !r)
    logLine("workspace restore", r.error().text());
}

} // namespace

Result<void> writeRestoreAnswer(workspace::CopyReader &copy, net::ResponseWriter &w) {
  if (copy.compactForm().value_or(false))
    return sendAsStored(copy, w);
  std::string in;
  auto range = trimmedRange(copy, in);
  if (!range)
    return fail(range.error());

  json::StreamCompactor check;
  auto checked = eachPiece(copy, *range, in, [&](std::string_view piece, std::uint64_t) {
    auto r = check.measure(piece);
    return r ? r : fail(brokenCopy(r.error()));
  });
  if (!checked)
    return checked;
  if (auto r = check.finish(); !r)
    return fail(brokenCopy(r.error()));
  const bool compact = range->size() == copy.size() && check.unchanged();

  std::string out = answerHead(copy.info());
  w.headers().set("Content-Type", "application/json; charset=utf-8");
  if (auto r = w.beginBody(200, out.size() + check.compactedSize() + kAnswerTail.size()); !r)
    return r;
  copy.forgetBefore(range->begin);
  json::StreamCompactor send;
  auto sent = eachPiece(copy, *range, in, [&](std::string_view piece, std::uint64_t next) {
    copy.forgetBefore(next);
    if (auto r = send.feed(piece, out); !r)
      return r;
    auto r = w.write(out);
    out.clear();
    return r;
  });
  if (!sent)
    return sent;
  if (auto r = send.finish(); !r)
    return fail(brokenCopy(r.error()));
  // Noted before the answer ends, so that a client that has it whole also finds the note.
  // This copy has nothing left to read, so the write takes nothing of it into memory.
  if (!copy.compactForm())
    noteCompactForm(copy, compact);
  out.append(kAnswerTail);
  return w.write(out);
}

} // namespace quor::desktop
