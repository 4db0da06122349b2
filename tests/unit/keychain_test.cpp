// The keyring facade over the in-memory keyring, the Credential Manager's keying rules,
// and the time bound of a keyring call.

#include "keychain/bounded_call.hpp"
#include "keychain/credential_rules.hpp"
#include "support/memory_keyring.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quor::keychain {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// set, get and remove name no keyring, yet their effects show up in keyring_, so this member has
// to be alive before a test makes its first call. GoogleTest builds a new fixture for each test,
// so entries and the refusing switch do not carry over.
class KeychainFacade : public ::testing::Test {
protected:
  test::MemoryKeyring keyring_;
};

TEST_F(KeychainFacade, SetReplacesGetReadsDeleteRemovesExactBytes) {
  // The s suffix keeps the zero byte and what follows it: all 18 bytes are compared. Without it
  // the string would end at the zero byte after 11 bytes, and a facade that cuts secrets there
  // would pass. The outer blanks and the newline catch trimming.
  const std::string secret = "  sk-\xe5\xaf\x86\xe9\x92\xa5\0tail \n"s;
  ASSERT_TRUE(set("llm", "first"));
  ASSERT_TRUE(set("llm", secret));
  EXPECT_EQ(get("llm").value(), secret);
  EXPECT_EQ(keyring_.entry("llm"), secret);
  EXPECT_EQ(keyring_->entryCount(), 1u);
  EXPECT_EQ(keyring_.entry("tts"), std::nullopt); // accounts are separate entries

  ASSERT_TRUE(remove("llm"));
  auto gone = get("llm");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(isNotFound(gone.error()));
}

TEST_F(KeychainFacade, EmptySecretDeletesAndPassesNotFoundOnWhileDeleteForgivesIt) {
  keyring_.put("tts", "old");
  EXPECT_TRUE(set("tts", ""));
  EXPECT_EQ(keyring_.entry("tts"), std::nullopt);

  // Deleting by way of an empty secret reports an absent entry as an error, while remove on the
  // same absent account succeeds.
  auto again = set("tts", ""); // nothing left to delete
  ASSERT_FALSE(again);
  EXPECT_TRUE(isNotFound(again.error()));
  EXPECT_TRUE(remove("tts"));
  EXPECT_TRUE(set("tts", " ")) << "only the empty text deletes; blanks are a secret";
  EXPECT_EQ(keyring_.entry("tts"), " ");
}

TEST_F(KeychainFacade, AnUnreachableKeyringRefusesWritesAndFailsReadsAndDeletes) {
  keyring_.put("llm", "kept");
  keyring_->setRefusing(true);
  auto stored = set("llm", "new");
  auto fetched = get("llm");
  auto del = remove("llm");
  ASSERT_FALSE(stored);
  ASSERT_FALSE(fetched);
  ASSERT_FALSE(del);
  // A caller that took this error for an absence would go on as if no key had ever been stored.
  EXPECT_FALSE(isNotFound(fetched.error())) << "a failure is not an absence";
  EXPECT_FALSE(isNotFound(del.error()));
  EXPECT_EQ(keyring_.entry("llm"), "kept");
}

TEST(KeychainCredentialRules, TargetIsServiceColonAccount) {
  EXPECT_EQ(credentialTarget(kService, "llm"), "app.quorvel.desktop:llm");
  EXPECT_EQ(credentialTarget(kService, "tts"), "app.quorvel.desktop:tts");
}

TEST(KeychainCredentialRules, SizeLimits) {
  struct Case {
    std::size_t serviceBytes;
    std::size_t secretBytes;
    bool writable;
    bool readable;
  };
  // Readability depends on the service length alone, with 511 bytes accepted and 512 refused. A
  // secret of 2561 bytes blocks the write but not the read, and an empty secret does not rescue a
  // service of 600 bytes. The 19 is the length of "app.quorvel.desktop".
  const Case cases[] = {
      {19, 2560, true, true}, {19, 2561, false, true}, {19, 1, true, true},
      {511, 10, true, true},  {512, 10, false, false}, {600, 0, false, false},
  };
  for (const auto &c : cases) {
    std::string service(c.serviceBytes, 's');
    std::string secret(c.secretBytes, 'k');
    SCOPED_TRACE(std::to_string(c.serviceBytes) + "/" + std::to_string(c.secretBytes));
    EXPECT_EQ(checkCredentialWrite(service, secret).has_value(), c.writable);
    EXPECT_EQ(checkCredentialService(service).has_value(), c.readable);
  }
}

TEST(KeychainCredentialRules, ElementNotFoundIsTheNotFoundCondition) {
  EXPECT_TRUE(isNotFound(credentialError(1168, "read")));
  Error other = credentialError(5, "write");
  EXPECT_FALSE(isNotFound(other));
  EXPECT_NE(other.text().find("write"), std::string::npos);
  EXPECT_NE(other.text().find('5'), std::string::npos);
}

TEST(KeychainBoundedCall, GivesTheResultOfWorkThatEndsInTime) {
  bool gaveUp = false;
  auto r = runBounded<std::string>(
      2000ms, [] { return Result<std::string>("value"); }, [&] { gaveUp = true; }, "read");
  EXPECT_EQ(r.value(), "value");
  EXPECT_FALSE(gaveUp);

  // A null give-up callback is accepted when the work ends in time, and the work's own error
  // arrives with its not-found condition intact.
  auto failed = runBounded<void>(
      2000ms, [] { return Result<void>(fail(notFoundError())); }, nullptr, "delete");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(isNotFound(failed.error()));
}

TEST(KeychainBoundedCall, AbandonsWorkThatHangsAndTellsItToStop) {
  // The work blocks until it is told to give up, as a keyring waiting for an unlock
  // prompt would; the caller must be back after the limit, not after the work.
  auto stop = std::make_shared<std::promise<void>>();
  // The work keeps running after runBounded has returned, so the lambdas hold the promises through
  // shared pointers and a copy of the shared future instead of references to locals.
  auto stopped = stop->get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  auto workDone = finished->get_future();
  auto start = std::chrono::steady_clock::now();
  auto r = runBounded<std::string>(
      200ms,
      [stopped, finished] {
        stopped.wait();
        finished->set_value();
        return Result<std::string>("too late");
      },
      [stop] { stop->set_value(); }, "keyring read");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("timeout"), std::string::npos);
  EXPECT_GE(waited, 200ms);
  // The upper bound leaves room for a slow scheduler, yet stays far below the 5 s granted to the
  // work below.
  EXPECT_LT(waited, 1500ms);
  // finished is set only after stop, so a missing give-up call would show here as a wait that runs
  // out.
  EXPECT_EQ(workDone.wait_for(5s), std::future_status::ready); // the work was told to stop
}

} // namespace
} // namespace quor::keychain
