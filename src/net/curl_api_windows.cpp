#include "net/curl_api.hpp"

namespace quor::net {

// Linked statically: the table points at the program's own copy.
Result<const CurlApi *> loadCurl() {
  static const CurlApi *api = [] {
    static CurlApi table;
#define QUOR_CURL_SET(name) table.name = &::curl_##name;
    QUOR_CURL_FUNCTIONS(QUOR_CURL_SET)
#undef QUOR_CURL_SET
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return &table;
  }();
  return api;
}

} // namespace quor::net
