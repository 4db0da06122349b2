#include "json/json.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quor::json {

namespace {

void sortObject(Json::object_t &object) {
  using Container = Json::object_t::Container;
  auto &members = static_cast<Container &>(object);
  bool sorted = std::is_sorted(members.begin(), members.end(),
                               [](const auto &a, const auto &b) { return a.first < b.first; });
  if (sorted)
    return;
  // The pairs hold const keys, so the members are moved out, sorted and put back.
  std::vector<std::pair<std::string, Json>> items;
  items.reserve(members.size());
  for (auto &member : members)
    items.emplace_back(member.first, std::move(member.second));
  std::sort(items.begin(), items.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  members.clear();
  for (auto &item : items)
    members.emplace_back(std::move(item.first), std::move(item.second));
}

} // namespace

void sortKeys(Json &v) {
  // Names compare bytewise: std::string's ordering is that of unsigned bytes.
  if (v.is_object()) {
    auto &object = v.get_ref<Json::object_t &>();
    sortObject(object);
    for (auto &member : object)
      sortKeys(member.second);
  } else if (v.is_array()) {
    for (auto &item : v.get_ref<Json::array_t &>())
      sortKeys(item);
  }
}

} // namespace quor::json
