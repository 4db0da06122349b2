// Saves distinct workspace documents into a store until it is killed, writing the
// number of every committed save to stdout as one line. Used by the crash test.
//
//   workspace_save_loop DATABASE ROUND

#include "helpers/save_loop_documents.hpp"
#include "workspace/store.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: workspace_save_loop DATABASE ROUND\n");
    return 2;
  }
  const int round = std::stoi(argv[2]);
  auto store = quor::workspace::Store::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "open: %s\n", store.error().text().c_str());
    return 1;
  }
  for (int seq = 0;; ++seq) {
    const std::string doc = quor::test::saveLoopDocument(round, seq);
    if (auto r = (*store)->save(doc, quor::test::saveLoopVersion(round, seq)); !r) {
      std::fprintf(stderr, "save %d: %s\n", seq, r.error().text().c_str());
      return 1;
    }
    const std::string line = std::to_string(seq) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return 1;
  }
}
