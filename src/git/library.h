// Debian's libgit2, loaded when first wanted: a run outside a git work tree, without --exclude or
// --since, never loads it (with what it pulls in, it takes a small file's run several times over).
#pragma once

#include <git2.h>
#include <git2/sys/repository.h>

#include <string>

namespace lorvi::git
{

   // The functions of libgit2 the tool calls, each by its name without "git_".
#define LORVI_GIT_FUNCTIONS(X) \
   X(repository_open_ext) \
   X(repository_free) \
   X(repository_workdir) \
   X(repository_path) \
   X(repository_new) \
   X(repository_set_workdir) \
   X(repository_set_config) \
   X(config_new) \
   X(config_free) \
   X(config_add_file_ondisk) \
   X(config_get_path) \
   X(config_snapshot) \
   X(buf_dispose) \
   X(repository_config_snapshot) \
   X(ignore_add_rule) \
   X(ignore_path_is_ignored) \
   X(revparse_single) \
   X(object_peel) \
   X(object_free) \
   X(tree_entry_bypath) \
   X(tree_entry_free) \
   X(tree_entry_id) \
   X(tree_entry_type) \
   X(blob_lookup) \
   X(blob_free) \
   X(blob_rawcontent) \
   X(blob_rawsize) \
   X(diff_buffers) \
   X(error_last)

   /// Pointers to those functions.
   struct api
   {
#define LORVI_GIT_FIELD(name) decltype(&git_##name) name;
      LORVI_GIT_FUNCTIONS(LORVI_GIT_FIELD)
#undef LORVI_GIT_FIELD
   };

   /// libgit2, initialised once; nullptr where it cannot be loaded.
   const api* library();

   /// What libgit2 said of its last failure on this thread.
   std::string last_error(const api& git);

}  // namespace lorvi::git
