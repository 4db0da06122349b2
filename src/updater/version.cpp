/*
 * Orders two version texts by splitting them into fields and comparing field by field. A text goes
 * through parse, which cuts it into a Version or gives nothing, and compare then walks two parsed
 * versions, numbers first and pre-release fields after. compareVersions turns a failed parse into
 * an error that names the text, and isNewerVersion passes that error on.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace quor::updater {

namespace {

// The fields are views into the parsed text, so a Version must not outlive that text.
struct Version {
  std::vector<std::string_view> numbers;
  std::vector<std::string_view> prerelease; // empty: a release
};

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty fields are kept, which lets parse refuse them: "1..2" gives "1", "", "2", and an empty
// text gives one empty field.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos)
      return parts;
    s.remove_prefix(dot + 1);
  }
}

std::optional<Version> parse(std::string_view text) {
  if (text.starts_with('v'))
    text.remove_prefix(1);
  // The "+" part goes before the dash is looked for, so in "1.0+a-b" the dash does not start a
  // pre-release.
  text = text.substr(0, text.find('+'));
  Version v;
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = splitDots(text.substr(dash + 1));
    text = text.substr(0, dash);
    for (auto field : v.prerelease)
      if (field.empty())
        return std::nullopt;
  }
  v.numbers = splitDots(text);
  for (auto field : v.numbers)
    if (!allDigits(field))
      return std::nullopt;
  return v;
}

// Numbers of any length, compared without converting them.
int compareNumbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger: "010" against "9" becomes "10" against
  // "9". A field of zeros becomes empty, so "0" equals "00".
  auto trim = [](std::string_view s) {
    auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

int comparePrereleaseField(std::string_view a, std::string_view b) {
  bool an = allDigits(a), bn = allDigits(b);
  if (an && bn)
    return compareNumbers(a, b);
  if (an != bn)
    return an ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

int compare(const Version &a, const Version &b) {
  for (std::size_t i = 0; i < std::max(a.numbers.size(), b.numbers.size()); ++i) {
    std::string_view x = i < a.numbers.size() ? a.numbers[i] : "0";
    std::string_view y = i < b.numbers.size() ? b.numbers[i] : "0";
    if (int c = compareNumbers(x, y))
      return c;
  }
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i)
    if (int c = comparePrereleaseField(a.prerelease[i], b.prerelease[i]))
      return c;
  // All shared fields are equal here, so the shorter list ranks lower: "1.0-beta" comes before
  // "1.0-beta.1".
  if (a.prerelease.size() != b.prerelease.size())
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
  return 0;
}

Error notAVersion(std::string_view text) {
  return invalidError("invalid version \"" + std::string(text) + "\"");
}

} // namespace

Result<int> compareVersions(std::string_view a, std::string_view b) {
  auto va = parse(a);
  if (!va)
    return fail(notAVersion(a));
  auto vb = parse(b);
  if (!vb)
    return fail(notAVersion(b));
  return compare(*va, *vb);
}

Result<bool> isNewerVersion(std::string_view offered, std::string_view running) {
  auto c = compareVersions(offered, running);
  if (!c)
    return fail(c.error());
  return *c > 0;
}

} // namespace quor::updater
