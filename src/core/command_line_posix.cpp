/*
 * Copies the arguments byte for byte, with no conversion or UTF-8 check.
 */
#include "core/command_line.hpp"

namespace quor {

std::vector<std::string> programArguments(int argc, char **argv) {
  return {argv, argv + argc};
}

} // namespace quor
