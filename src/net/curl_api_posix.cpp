/*
 * Opens libcurl at run time and fills the function table by name, stopping at the first function
 * that is missing.
 */
#include "net/curl_api.hpp"

#include "core/shared_library.hpp"

namespace quor::net {

namespace {

Result<const CurlApi *> loadOnce() {
  auto lib = openLibrary("libcurl.so.4");
  if (!lib)
    return fail(lib.error());
  static CurlApi api;
#define QUOR_CURL_LOAD(name)                                                                       \
  if (auto r = loadFunction(*lib, "curl_" #name, api.name); !r)                                    \
    return fail(r.error());
  QUOR_CURL_FUNCTIONS(QUOR_CURL_LOAD)
#undef QUOR_CURL_LOAD
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return fail(internalError("libcurl cannot be initialised"));
  return &api;
}

} // namespace

Result<const CurlApi *> loadCurl() {
  // The first call's result is kept, a failure included, so a failed load is not tried again while
  // the process runs.
  static const Result<const CurlApi *> api = loadOnce();
  return api;
}

} // namespace quor::net
