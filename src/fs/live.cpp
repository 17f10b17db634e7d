/*
 * Keeps a mutex-guarded list of temporary names with the identity of each one's file, and at the
 * end of a run unlinks those that still stand for it.
 */
#include "fs/live.h"

#include <fcntl.h>

#include <algorithm>

#include "fs/dir.h"

namespace lorvi::fs
{

   void live_names::add(int dir, const std::string& name, const file_id& id)
   {
      const std::lock_guard lock(m_);
      entries_.push_back({dir, name, id});
   }

   void live_names::remove(int dir, const std::string& name)
   {
      const std::lock_guard lock(m_);
      std::erase_if(entries_, [&](const entry& e)
      {
         return e.dir == dir && e.name == name;
      });
   }

   void live_names::remove_all_for_good()
   {
      // Taken before m_, the order of a thread that calls add() under hold(), so the two cannot
      // deadlock.
      held_.lock();  // never unlocked: nothing may make a name again
      const std::lock_guard lock(m_);
      for (const entry& e : entries_)
      {
         if (names_file_at(e.dir, e.name, e.id)) ::unlinkat(e.dir, e.name.c_str(), 0);
      }
      entries_.clear();
   }

}  // namespace lorvi::fs
