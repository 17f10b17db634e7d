// Exclusion between runs that share a temporary file's name in one directory.
#pragma once

#include "fs/fd.h"

namespace lorvi::fs
{

   enum class lock_status
   {
      locked,         ///< the file is held, empty, for this run alone
      cannot_create,  ///< the name cannot be opened or created (a link, a directory, no permission)
      not_ours,       ///< the name holds a file of another user, or one that others may open
      cannot_lock,    ///< the file system refused the lock
   };

   struct locked_file
   {
      unique_fd fd;  ///< open for reading and writing while status is `locked`
      lock_status status = lock_status::cannot_create;
      file_id id;  ///< the file held
   };

   /// Opens or creates the regular file `name` (mode 0600, never through a symbolic link) and
   /// waits for an exclusive lock on it; a file left non-empty by a run that was killed is
   /// replaced by an empty one. Runs of one user take turns on the name; a file
   /// that another user owns, or that others can open, is refused at once, so nobody else can make
   /// a run wait. Whoever holds the lock on the file the name stands for owns the name: the holder
   /// removes the name before it lets go, and a waiter that finds the name gone starts again.
   locked_file lock_temp_file(const char* name);

}  // namespace lorvi::fs
