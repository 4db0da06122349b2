#pragma once
// The JSON value type of the program. Objects keep their members in insertion order:
// build records in declaration order and maps in sorted order (sortKeys does it).

#include <nlohmann/json.hpp>

namespace quor::json {

using Json = nlohmann::ordered_json;

// Sorts the members of every object, recursively, bytewise by name.
void sortKeys(Json &v);

} // namespace quor::json
