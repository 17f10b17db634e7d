// A shared library opened only when one of its functions is first wanted: most runs need none of
// the few it is used for (files with ACLs or extended attributes, a tree with .editorconfig), and
// loading a library costs a small file's run more than its layout.
#pragma once

#include <dlfcn.h>

#include <mutex>

namespace lorvi::fs
{

   class lazy_library
   {
   public:
      explicit lazy_library(const char* soname) : soname_(soname)
      {
      }
      lazy_library(const lazy_library&) = delete;
      lazy_library& operator=(const lazy_library&) = delete;

      /// The function `name` of the library as a pointer of type F; nullptr when the library or the
      /// function cannot be had.
      template <typename F>
      F function(const char* name)
      {
         std::call_once(opened_, [this]
         {
            handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
         });
         return handle_ == nullptr ? nullptr : reinterpret_cast<F>(::dlsym(handle_, name));
      }

   private:
      const char* soname_;
      std::once_flag opened_;
      void* handle_ = nullptr;
   };

}  // namespace lorvi::fs
