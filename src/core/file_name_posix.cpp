/*
 * Refuses nothing here: the name is not even looked at.
 */
#include "core/file_name.hpp"

namespace quor {

bool isSafeFileName(std::string_view) {
  return true;
}

} // namespace quor
