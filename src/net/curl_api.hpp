#pragma once
// The libcurl functions the HTTP client calls. On POSIX systems libcurl (with the TLS,
// Kerberos, LDAP and other libraries it pulls in) is loaded by the first call that needs
// it, not with the program: an idle program that never calls out pays nothing for it.

#include "core/error.hpp"

#include <curl/curl.h>

namespace quor::net {

#define QUOR_CURL_FUNCTIONS(X)                                                                     \
  X(global_init)                                                                                   \
  X(share_init)                                                                                    \
  X(share_setopt)                                                                                  \
  X(easy_init)                                                                                     \
  X(easy_cleanup)                                                                                  \
  X(easy_reset)                                                                                    \
  X(easy_setopt)                                                                                   \
  X(easy_getinfo)                                                                                  \
  X(easy_strerror)                                                                                 \
  X(multi_init)                                                                                    \
  X(multi_cleanup)                                                                                 \
  X(multi_add_handle)                                                                              \
  X(multi_remove_handle)                                                                           \
  X(multi_perform)                                                                                 \
  X(multi_poll)                                                                                    \
  X(multi_wakeup)                                                                                  \
  X(multi_info_read)                                                                               \
  X(slist_append)                                                                                  \
  X(slist_free_all)                                                                                \
  X(url)                                                                                           \
  X(url_set)                                                                                       \
  X(url_get)                                                                                       \
  X(url_cleanup)                                                                                   \
  X(free)

// curl_easy_init is `easy_init` here, and so on.
struct CurlApi {
  // The members keep the C library's own names.
  // NOLINTBEGIN(readability-identifier-naming)
#define QUOR_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  QUOR_CURL_FUNCTIONS(QUOR_CURL_MEMBER)
#undef QUOR_CURL_MEMBER
  // NOLINTEND(readability-identifier-naming)
};

// libcurl's functions, loaded and initialised once (thread-safe); the reason when libcurl
// cannot be loaded.
Result<const CurlApi *> loadCurl();

} // namespace quor::net
