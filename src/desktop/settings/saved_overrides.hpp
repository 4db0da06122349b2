#pragma once
// A settings record the user saved: kept in a file of its own, its key in the keyring
// when the keyring takes it (secret_store.hpp), else in the file. The model settings and
// the speech settings are each one of these. Not locked: its owner holds its own lock.

#include "core/error.hpp"

#include <optional>
#include <string>

namespace quor::desktop {

// `Record` has an `apiKey` member and reads and writes as JSON (toJSON, bindJSON).
template <class Record> class SavedOverrides {
public:
  // Reads the file when there is one and moves its key into the keyring when it can
  // (the file is then written again without it). A missing or unreadable file is no
  // saved record.
  SavedOverrides(std::string path, std::string account);

  const std::optional<Record> &saved() const { return saved_; }
  // Where the key is kept: "keychain", "file" or "none"; empty before anything was
  // saved or loaded.
  const std::string &storageMode() const { return storage_; }

  // Stores the key and writes the record (with the key only when the keyring refused
  // it). On a failure to write (an apiError 400) the saved record and the file stay as
  // they were.
  Result<void> save(const Record &record);
  // Forgets the saved record, the file and the keyring entry.
  void reset();

private:
  std::string path_;
  std::string account_;
  std::optional<Record> saved_;
  std::string storage_;
};

// Writes `record` to `path`, with its key only when `keepKeyInFile`.
template <class Record>
Result<void> writeOverrides(const std::string &path, Record record, bool keepKeyInFile);

} // namespace quor::desktop
