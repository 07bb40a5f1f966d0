// libcurl, loaded at its first use instead of with the program: it brings
// some twenty libraries of its own (TLS, LDAP, Kerberos, SSH, IDN) that
// nothing before the first probe needs, and every start would load and
// relocate them on its way to the first screen.
#pragma once

#include <curl/curl.h>

namespace tarn::os {

// The functions of libcurl the engine calls.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_free) free;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
};

// Loaded once, from any thread, with curl_global_init done; null when the
// library or one of its functions is missing. It stays loaded.
const CurlLibrary* Curl();

}  // namespace tarn::os
