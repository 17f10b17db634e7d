#include "cli/signals.h"

#include <unistd.h>

namespace lorvi::cli
{

   signal_cleanup::signal_cleanup(fs::live_names& names, editorconfig_finder& finder)
      : names_(names), finder_(finder)
   {
      sigemptyset(&watched_);
      for (const int sig : {SIGINT, SIGTERM, SIGHUP})
      {
         // One ignored by whoever started the run (nohup, a background job) stays ignored.
         struct sigaction now {};
         if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&watched_, sig);
      }
      if (sigisemptyset(&watched_)) return;
      if (::pthread_sigmask(SIG_BLOCK, &watched_, &old_mask_) != 0) return;
      pthread_attr_t attributes;
      if (::pthread_attr_init(&attributes) == 0)
      {
         (void)::pthread_attr_setstacksize(&attributes, std::size_t{
            64
         }
            << 10);
         started_ = ::pthread_create(&thread_, &attributes, &signal_cleanup::watch, this) == 0;
         ::pthread_attr_destroy(&attributes);
      }
      if (!started_) ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
   }

   signal_cleanup::~signal_cleanup()
   {
      if (!started_) return;
      stopping_ = true;
      for (const int sig : {SIGINT, SIGTERM, SIGHUP})
      {
         if (sigismember(&watched_, sig))
         {
            ::pthread_kill(thread_, sig);
            break;
         }
      }
      ::pthread_join(thread_, nullptr);
      // A signal that came at the very end ends the process now, as it would have without this.
      ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
   }

   void* signal_cleanup::watch(void* self)
   {
      auto& me = *static_cast<signal_cleanup*>(self);
      int sig = 0;
      while (::sigwait(&me.watched_, &sig) != 0)
      {
      }
      if (me.stopping_) return nullptr;
      me.names_.remove_all_for_good();
      me.finder_.remove_copies();
      // Ended by the signal itself: its usual effect, now that this thread no longer blocks it.
      ::signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      ::raise(sig);
      ::_exit(128 + sig);
   }

}  // namespace lorvi::cli
