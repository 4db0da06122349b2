/*
 * Checks that what the program stored is what the clients sent, and expects that nobody is still
 * saving. The last save is compared over HTTP; the backups go through the program's own command
 * line, run as a child process once for the listing and once for each backup. Mismatches become
 * texts in the report's problems.
 */
#include "stored_copies.hpp"

#include "http_exchange.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "workload.hpp"
#include "json/json.hpp"

#include <optional>

namespace soak {

namespace {

constexpr auto kCommandLimit = std::chrono::seconds(60);

// Runs `program workspace ARGS...`; its standard output, or nothing when it failed.
std::optional<std::string> rescueCommand(const std::string &program,
                                         const std::map<std::string, std::string> &env,
                                         const std::filesystem::path &scratch,
                                         std::vector<std::string> args) {
  // Successive runs share the same two scratch files, so the output has to be read before the next
  // command starts, and two calls must not overlap.
  args.insert(args.begin(), "workspace");
  const auto out = scratch / "rescue.out";
  quor::test::ChildProcess child(program, args, env, scratch.string(),
                                 (scratch / "rescue.err").string(), out.string());
  auto status = child.wait(kCommandLimit);
  // An empty status, when the child has not ended within the limit, also differs from 0 and counts
  // as a failure.
  if (status != 0)
    return std::nullopt;
  return quor::test::readFile(out);
}

} // namespace

StoredCopiesReport checkStoredCopies(std::uint16_t port, const std::string &program,
                                     const std::map<std::string, std::string> &env,
                                     const std::filesystem::path &scratch, const Ledger &ledger,
                                     const DocumentName &final) {
  StoredCopiesReport r;
  const std::string finalDoc = makeDocument(final);

  Answer latest = roundTrip(port, request(port, "GET", "/api/workspace/latest"));
  r.latestIsFinal = latest.status == 200 && restoredDocument(latest.body) == finalDoc;
  if (!r.latestIsFinal)
    r.problems.push_back("latest after the run is not the last save (status " +
                         std::to_string(latest.status) + ")");

  auto listing = rescueCommand(program, env, scratch, {"list", "--json"});
  // Parsing with exceptions off lets a failed command and malformed output end in the same branch
  // below.
  auto parsed = quor::json::Json::parse(listing.value_or(""), nullptr, false);
  if (!parsed.is_object() || !parsed["backups"].is_array()) {
    r.problems.push_back("workspace list --json failed: " +
                         quor::test::readFile(scratch / "rescue.err"));
    return r;
  }
  // The first entry listed is taken as the newest. The flag is cleared on both paths through the
  // loop, so a bad first backup does not pass its place to the second.
  bool newest = true;
  for (const auto &entry : parsed["backups"]) {
    ++r.backupsListed;
    const std::string id = std::to_string(entry["id"].get<std::int64_t>());
    auto doc = rescueCommand(program, env, scratch, {"export", "--backup", id});
    auto name = doc ? ledger.find(hashBytes(*doc)) : std::nullopt;
    // The hash only finds the candidate's name; the document is made again and compared in full,
    // as equal hashes do not prove equal bytes.
    if (!name || makeDocument(*name) != *doc) {
      r.problems.push_back("backup " + id + " is not a document a client sent");
      newest = false;
      continue;
    }
    ++r.backupsRestored;
    if (newest)
      r.newestIsFinal = *doc == finalDoc;
    newest = false;
  }
  if (!r.newestIsFinal)
    r.problems.push_back("the newest backup is not the last save");
  return r;
}

} // namespace soak
