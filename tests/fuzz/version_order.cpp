// The version order is a total order on versions: reflexive, antisymmetric and
// transitive over three versions given as the first three input lines, and a text is a
// version or not whatever it is compared with.

#include "fuzz/support/fuzz_support.hpp"
#include "updater/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quor;
  fuzz::Input in(data, size);
  std::string_view v[3] = {in.line(), in.line(), in.line()};

  auto sign = [](int x) { return (x > 0) - (x < 0); };
  int order[3][3];
  for (int i = 0; i < 3; ++i) {
    bool isVersion = updater::compareVersions(v[i], v[i]).has_value();
    for (int j = 0; j < 3; ++j) {
      auto c = updater::compareVersions(v[i], v[j]);
      bool bothVersions = isVersion && updater::compareVersions(v[j], v[j]).has_value();
      fuzz::check(c.has_value() == bothVersions, "two versions always compare");
      if (!bothVersions)
        return 0;
      order[i][j] = sign(*c);
    }
    fuzz::check(order[i][i] == 0, "a version equals itself");
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      fuzz::check(order[i][j] == -order[j][i], "the order is antisymmetric");
      for (int k = 0; k < 3; ++k) {
        if (order[i][j] <= 0 && order[j][k] <= 0)
          fuzz::check(order[i][k] <= 0, "the order is transitive");
        if (order[i][j] == 0)
          fuzz::check(order[i][k] == order[j][k], "equal versions compare alike");
      }
    }
  return 0;
}
