#pragma once
// The check of what the program kept once the clients have stopped: the copy `latest`
// restores and every backup the rescue command lists, each exported and compared byte
// for byte with the document a client sent.

#include "documents.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace soak {

struct StoredCopiesReport {
  bool latestIsFinal = false; // `latest` gives the final save, byte for byte
  int backupsListed = 0;
  int backupsRestored = 0; // exported equal, byte for byte, to a document a client sent
  bool newestIsFinal = false;
  std::vector<std::string> problems;
};

// `program` is the host's executable; `env` the environment the host runs with (its data
// folder in QUOR_DATA_DIR); `final` the last document saved.
StoredCopiesReport checkStoredCopies(std::uint16_t port, const std::string &program,
                                     const std::map<std::string, std::string> &env,
                                     const std::filesystem::path &scratch, const Ledger &ledger,
                                     const DocumentName &final);

} // namespace soak
