// Saves distinct model settings files until it is killed, the way the settings screen's
// save does with a key the keyring refused (the key kept in the file), writing the number
// of every finished save to stdout as one line. Used by the settings crash test.
//
//   settings_save_loop SETTINGS_FILE ROUND

#include "helpers/settings_loop_records.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: settings_save_loop SETTINGS_FILE ROUND\n");
    return 2;
  }
  const int round = std::stoi(argv[2]);
  for (int seq = 0;; ++seq) {
    auto saved =
        quor::desktop::writeOverrides(argv[1], quor::test::settingsLoopRecord(round, seq), true);
    if (!saved) {
      std::fprintf(stderr, "save %d: %s\n", seq, saved.error().text().c_str());
      return 1;
    }
    const std::string line = std::to_string(seq) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return 1;
  }
}
