// libcurl, loaded when a transfer first needs it rather than when the
// program starts.
//
// libcurl brings some thirty shared libraries with it (TLS, Kerberos, LDAP,
// IDN, SSH, HTTP/2, ...). Loading and relocating them costs more than the
// rest of a start-up together, and many runs never send a request (help,
// the version line, completion, configuration commands). So the program is
// not linked against libcurl: this file defines the libcurl functions the
// program calls, and the first call of any of them opens the library by its
// soname, the file the dynamic linker would have loaded, from the system's
// library path. A missing library ends the process with the loader's status
// (127) and its message, as a missing library at start would have.
//
// Thread contract: any function may be called from any thread; the library
// is opened once (a function-local static) and each symbol is looked up once.
//
// A libcurl function the program starts to call must be added here; the link
// fails until it is.

// The type-checking macros of curl.h would rename the variadic definitions
// below; this file forwards, it does not call.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

[[noreturn]] void Fail(const char* what) {
  const char* why = dlerror();
  std::fprintf(stderr, "cav: %s %s: %s\n", what, kLibrary, why != nullptr ? why : "unknown error");
  std::_Exit(127);
}

void* Library() {
  static void* const handle = [] {
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) Fail("cannot load");
    return h;
  }();
  return handle;
}

template <class F>
F Symbol(const char* name) {
  void* p = dlsym(Library(), name);
  if (p == nullptr) Fail("a function is missing from");
  return reinterpret_cast<F>(p);
}

// The variadic option and information calls take exactly one argument after
// the option: a long, a curl_off_t, or a data or function pointer. On the
// platforms built for, all of them are passed as one machine word in the
// same place, so the word is forwarded as it came.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*),
              "the forwarded variadic argument must be one machine word");

}  // namespace

#define CAV_CURL_FORWARD(ret, name, params, args)              \
  extern "C" ret name params {                                \
    static const auto fn = Symbol<ret(*) params>(#name);      \
    return fn args;                                           \
  }

CAV_CURL_FORWARD(CURLcode, curl_global_init, (long flags), (flags))
CAV_CURL_FORWARD(CURL*, curl_easy_init, (void), ())
CAV_CURL_FORWARD(void, curl_easy_cleanup, (CURL * handle), (handle))
CAV_CURL_FORWARD(void, curl_easy_reset, (CURL * handle), (handle))
CAV_CURL_FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code))
CAV_CURL_FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text), (list, text))
CAV_CURL_FORWARD(void, curl_slist_free_all, (struct curl_slist * list), (list))
CAV_CURL_FORWARD(CURLSH*, curl_share_init, (void), ())
CAV_CURL_FORWARD(CURLM*, curl_multi_init, (void), ())
CAV_CURL_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
CAV_CURL_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* handle), (multi, handle))
CAV_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* handle), (multi, handle))
CAV_CURL_FORWARD(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
CAV_CURL_FORWARD(CURLMcode, curl_multi_poll,
                 (CURLM * multi, struct curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready),
                 (multi, extra, count, timeout_ms, ready))
CAV_CURL_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))
CAV_CURL_FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))
CAV_CURL_FORWARD(const char*, curl_multi_strerror, (CURLMcode code), (code))

// The option and information names are enums, which clang warns about as
// the last named parameter before "...": their type is int-sized here and
// is not changed by argument promotion, and the signatures are libcurl's.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

#define CAV_CURL_FORWARD_ONE_WORD(ret, name, handleType, optionType)           \
  extern "C" ret name(handleType handle, optionType option, ...) {             \
    static const auto fn = Symbol<ret (*)(handleType, optionType, ...)>(#name); \
    va_list ap;                                                                \
    va_start(ap, option);                                                      \
    void* word = va_arg(ap, void*);                                            \
    va_end(ap);                                                                \
    return fn(handle, option, word);                                           \
  }

CAV_CURL_FORWARD_ONE_WORD(CURLcode, curl_easy_setopt, CURL*, CURLoption)
CAV_CURL_FORWARD_ONE_WORD(CURLcode, curl_easy_getinfo, CURL*, CURLINFO)
CAV_CURL_FORWARD_ONE_WORD(CURLSHcode, curl_share_setopt, CURLSH*, CURLSHoption)
CAV_CURL_FORWARD_ONE_WORD(CURLMcode, curl_multi_setopt, CURLM*, CURLMoption)
