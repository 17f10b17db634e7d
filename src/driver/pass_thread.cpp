/*
 * Runs one stored callable on a POSIX thread with a 256 KiB stack; join does nothing unless an
 * earlier start succeeded.
 */
#include "driver/pass_thread.h"

#include <system_error>

namespace lorvi::driver
{
   namespace
   {

      constexpr std::size_t stack_size = std::size_t{256} << 10;

   }  // namespace

   void pass_thread::start(std::function<void()> work)
   {
      // Kept in the object because the new thread gets only a pointer to it, so the object must
      // outlive the thread.
      work_ = std::move(work);
      pthread_attr_t attributes;
      int error = pthread_attr_init(&attributes);
      if (error == 0)
      {
         error = pthread_attr_setstacksize(&attributes, stack_size);
         if (error == 0) error = pthread_create(&thread_, &attributes, &pass_thread::start, this);
         pthread_attr_destroy(&attributes);
      }
      // The pthread calls return their error number instead of setting errno.
      if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
      started_ = true;
   }

   void* pass_thread::start(void* self)
   {
      static_cast<pass_thread*>(self)->work_();
      return nullptr;
   }

   void pass_thread::join()
   {
      if (!started_) return;
      pthread_join(thread_, nullptr);
      started_ = false;
   }

}  // namespace lorvi::driver
