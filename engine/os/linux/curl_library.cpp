/*
 * Loads libcurl at run time rather than at link time and resolves the functions the engine uses
 * into one static CurlLibrary table. Curl() runs Load once through a function-local static and
 * returns the same pointer to every later caller: null when the library, any of the symbols or the
 * global initialisation is missing.
 */
#include "engine/os/curl_library.h"

#include <dlfcn.h>

namespace tarn::os {
namespace {

// A missing symbol leaves the field null and returns false.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const CurlLibrary* Load() {
  // The ABI of libcurl 7 and 8 alike.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static CurlLibrary curl;
  // The && chain stops at the first missing name and leaves the table partly filled, but then it
  // is never handed out.
  const bool complete =
      Resolve(library, "curl_global_init", curl.global_init) && Resolve(library, "curl_free", curl.free) &&
      Resolve(library, "curl_easy_init", curl.easy_init) && Resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
      Resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
      Resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
      Resolve(library, "curl_multi_init", curl.multi_init) &&
      Resolve(library, "curl_multi_cleanup", curl.multi_cleanup) &&
      Resolve(library, "curl_multi_add_handle", curl.multi_add_handle) &&
      Resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
      Resolve(library, "curl_multi_perform", curl.multi_perform) &&
      Resolve(library, "curl_multi_info_read", curl.multi_info_read) &&
      Resolve(library, "curl_multi_poll", curl.multi_poll) && Resolve(library, "curl_url", curl.url) &&
      Resolve(library, "curl_url_cleanup", curl.url_cleanup) && Resolve(library, "curl_url_set", curl.url_set) &&
      Resolve(library, "curl_url_get", curl.url_get);
  if (!complete || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &curl;
}

}  // namespace

const CurlLibrary* Curl() {
  static const CurlLibrary* const curl = Load();
  return curl;
}

}  // namespace tarn::os
