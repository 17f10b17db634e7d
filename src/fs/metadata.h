// What a file that replaces another keeps of it.
#pragma once

#include <sys/stat.h>

namespace lorvi::fs
{

   /// Gives the file open on `to` the properties of the file open on `from`, whose status is
   /// `from_info`: owner and group as far as this process may set them (root keeps both, a user
   /// keeps the group where a member), then the mode, the access control lists and the other
   /// extended attributes. Where the owner or the group cannot be kept, the set-user-ID and
   /// set-group-ID bits are dropped. Only descriptors are used: no name is looked up, so nothing
   /// lands on a file that a name has come to stand for meanwhile. False when the mode, an ACL or
   /// an attribute could not be set; properties that the file system of `to` cannot hold at all
   /// are not a failure.
   bool keep_properties(int from, const struct stat& from_info, int to);

}  // namespace lorvi::fs
