/*
 * Turns the command line into Options: flags are taken in pairs with their values, over the
 * defaults, and a later flag replaces an earlier one. number() and duration() answer bad text with
 * nothing; parseOptions() then prints the offending pair and returns nothing itself, so a caller
 * does not get half-parsed options.
 */
#include "options.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace soak {

namespace {

constexpr const char *kUsage =
    "usage: soak_bench [--duration 10m] [--clients 100] [--think-ms 50]\n"
    "                  [--warmup 20s] [--settle 10s]\n"
    "                  [--flood 2000] [--probes 20] [--program-files 1024] [--program PATH]\n"
    "                  [--program-env NAME=VALUE]...\n"
    "  durations: a number with s, m or no unit (seconds)\n";

// The whole text must be one number: "12x", an empty text, a negative value and one too large for
// a long all give nothing.
std::optional<long> number(std::string_view text) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0)
    return std::nullopt;
  return v;
}

// "10m" becomes 10 * 60 = 600 seconds, while "20s" and "20" both give 20. A lone "m" leaves an
// empty text, which number() rejects.
std::optional<std::chrono::seconds> duration(std::string_view text) {
  long unit = 1;
  if (text.ends_with("m"))
    unit = 60;
  if (text.ends_with("m") || text.ends_with("s"))
    text.remove_suffix(1);
  auto n = number(text);
  if (!n)
    return std::nullopt;
  return std::chrono::seconds(*n * unit);
}

} // namespace

std::optional<Options> parseOptions(int argc, char **argv) {
  Options o;
  // The default program lies one folder above the bench's own: /b/bench/soak_bench gives
  // /b/quorvel. Going through /proc/self/exe makes this independent of the working directory.
  o.program = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "quorvel")
                  .string();
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    // A last argument without a value takes the same way out as --help.
    if (flag == "--help" || i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return std::nullopt;
    }
    std::string_view value = argv[++i];
    bool ok = true;
    // On failure the target keeps its value and ok turns false, which ends the parse after the
    // chain below.
    auto setInt = [&](int &target) {
      auto n = number(value);
      ok = n.has_value();
      if (ok)
        target = static_cast<int>(*n);
    };
    auto setSeconds = [&](std::chrono::seconds &target) {
      auto d = duration(value);
      ok = d.has_value();
      if (ok)
        target = *d;
    };
    if (flag == "--duration")
      setSeconds(o.duration);
    else if (flag == "--warmup")
      setSeconds(o.warmup);
    else if (flag == "--settle")
      setSeconds(o.settle);
    else if (flag == "--clients")
      setInt(o.clients);
    else if (flag == "--flood")
      setInt(o.flood);
    else if (flag == "--probes")
      setInt(o.probes);
    else if (flag == "--program-files")
      setInt(o.programFiles);
    else if (flag == "--think-ms") {
      int ms = 0;
      setInt(ms);
      o.think = std::chrono::milliseconds(ms);
    } else if (flag == "--program-env" && value.find('=') != std::string_view::npos) {
      // Splits at the first equals sign, so "A=b=c" sets A to "b=c". A value with no equals sign
      // fails the condition above and is reported as a bad option.
      auto eq = value.find('=');
      o.programEnv[std::string(value.substr(0, eq))] = std::string(value.substr(eq + 1));
    } else if (flag == "--program")
      o.program = std::filesystem::absolute(value).string();
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "soak_bench: bad option %s %s\n%s", argv[i - 1], argv[i], kUsage);
      return std::nullopt;
    }
  }
  if (o.clients < 1) {
    std::fputs("soak_bench: --clients must be at least 1\n", stderr);
    return std::nullopt;
  }
  return o;
}

} // namespace soak
