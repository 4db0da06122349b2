#pragma once
// HTTP header fields: names compared without regard to ASCII case, order kept.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::net {

class Headers {
public:
  // The first value of `name`, if present.
  std::optional<std::string_view> get(std::string_view name) const;
  std::string_view value(std::string_view name) const { return get(name).value_or(""); }
  bool has(std::string_view name) const { return get(name).has_value(); }
  // Replaces every field of that name.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void erase(std::string_view name);

  const std::vector<std::pair<std::string, std::string>> &fields() const { return fields_; }

private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace quor::net
