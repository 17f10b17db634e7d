/*
 * Loads libgit2 on the first call of library() and fills one table of function pointers from the
 * header's list. A function not found or a failed initialisation leaves null as the lasting
 * result, with no second try.
 */
#include "git/library.h"

#include "fs/lazy_library.h"

namespace lorvi::git
{

   const api* library()
   {
      // Static, so that the library outlives the pointers taken from it.
      static fs::lazy_library lib("libgit2.so." LIBGIT2_SOVERSION);
      static const api* const loaded = []() -> const api*
      {
         static api a{};
         bool complete = true;
#define LORVI_GIT_LOAD(name) \
         a.name = lib.function<decltype(&git_##name)>("git_" #name); \
         complete = complete && a.name != nullptr;
         LORVI_GIT_FUNCTIONS(LORVI_GIT_LOAD)
#undef LORVI_GIT_LOAD
         if (!complete) return nullptr;
         const auto init = lib.function<decltype(&git_libgit2_init)>("git_libgit2_init");
         if (init == nullptr || init() < 0) return nullptr;
         return &a;
      }();
      return loaded;
   }

   std::string last_error(const api& git)
   {
      const git_error* e = git.error_last();
      return e != nullptr && e->message != nullptr ? e->message : "unknown error";
   }

}  // namespace lorvi::git
