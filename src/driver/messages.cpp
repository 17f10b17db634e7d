/*
 * Builds the text of the tool's messages, each as a new string that the caller owns. Most builders
 * hand their pieces to one joining helper; the temp file ones also turn the file's name into its
 * role, so the same wording serves both files. Nothing here prints or ends a run: the pipeline
 * writes the usage, progress and success texts itself and wraps the error texts it raises in a
 * failure with an exit code. The functions share no mutable state and need no order of calls.
 */
#include "driver/messages.h"

#include "indent/state.h"

namespace lorvi::driver
{
   namespace
   {

      // The views are only read during the call, so a temporary such as the std::to_string result
      // in overflow_message lives long enough.
      std::string concat(std::initializer_list<std::string_view> parts)
      {
         std::string text;
         for (const std::string_view part : parts) text += part;
         return text;
      }

      /// "the temp input file" or "the temp output file", as the messages name them.
      std::string_view temp_role(std::string_view temp_name)
      {
         // Compared by content; any name other than temp_input counts as the output file, so
         // lorvi.$$1 gives the second text.
         return temp_name == temp_input ? "the temp input file" : "the temp output file";
      }

   }  // namespace

   std::string usage_text()
   {
      const std::string_view p = program_name;
      return concat({"\nUSAGE: ",
         p,
         " input.fil\n\n",
         "       input.fil - source file in current directory\n\n",
         "EXAMPLES:\n",
         "  ",
         p,
         " hello.c\n",
         "  ",
         p,
         " hello.cpp\n",
         "  ",
         p,
         " hello.java\n\n",
         "NOTES:\n",
         "- original file is backed up as input.bak\n",
         "- if end normally, ",
         p,
         "'d file has original filename\n",
         "- if abnormal end, file bearing original filename may contain anything\n",
         "- if abnormal end, file(s) ",
         p,
         ".$$0 and/or ",
         p,
         ".$$1 may be left on disk\n",
         "- many files, trees, --check and --diff: ",
         p,
         " --help\n"
      });
   }

   std::string progress_message(std::string_view backup_name)
   {
      return concat({"Original file has been backed up as ", backup_name, " ...\n"});
   }

   std::string success_message(std::string_view file_name)
   {
      return concat({file_name, " now has code that has been ", program_name, "'d.\n"});
   }

   std::string width_message()
   {
      // read_options drops the sign before its range check, so -4 passes as 4, while 9 ends with
      // this text.
      return "Indent option value out of range, valid from 1 to 8.";
   }

   std::string backup_extension_message()
   {
      // The extension runs from the first dot of the last component: x.bak is refused with this
      // text, x.bak.c is not.
      return "Input file can not be a .bak file!\n";
   }

   std::string self_name_message(std::string_view file_name)
   {
      return concat({"Input file can not be its own backup or a temp file: ", file_name, "\n"});
   }

   std::string not_found_message(std::string_view file_name)
   {
      // Also used when the open fails for another reason than a symbolic link, such as missing
      // permission.
      return concat({"File not found: ", file_name, "\n"});
   }

   std::string not_regular_message(std::string_view file_name)
   {
      return concat({"Not a regular file: ", file_name, "\n"});
   }

   std::string read_error_message(std::string_view file_name)
   {
      return concat({"Could not read ", file_name, "\n"});
   }

   std::string create_message(std::string_view temp_name)
   {
      return concat({"Could not create ", temp_name, ", ", temp_role(temp_name), "\n"});
   }

   std::string write_message(std::string_view temp_name)
   {
      return concat({"Could not write ", temp_name, ", ", temp_role(temp_name), "\n"});
   }

   std::string lock_message(std::string_view temp_name)
   {
      return concat({"Could not lock ", temp_name, ", ", temp_role(temp_name), "\n"});
   }

   std::string foreign_temp_message(std::string_view temp_name)
   {
      return concat({"Could not use ", temp_name, ", ", temp_role(temp_name),
         ": it belongs to another user or others can open it\n"
      });
   }

   std::string delete_message(std::string_view temp_name)
   {
      return concat({"Could not delete ", temp_name, ", ", temp_role(temp_name), "\n"});
   }

   std::string memory_message(std::string_view file_name)
   {
      return concat({"Not enough memory for ", file_name, "\n"});
   }

   std::string print_error_message()
   {
      return concat({program_name, ": could not write to standard output\n"});
   }

   std::string backup_message(std::string_view file_name, std::string_view backup_name)
   {
      return concat({"Could not back up ", file_name, " as ", backup_name, "\n"});
   }

   std::string replace_message(std::string_view file_name, std::string_view holder)
   {
      // The holder is the file's own name while that still names the file that was read, otherwise
      // the backup name.
      return concat({"Could not replace ", file_name, "; its original text is in ", holder, "\n"});
   }

   std::string overflow_message(std::string_view pending)
   {
      return concat(
         {pending, "\n\n", "String exceeding MAXLEN=", std::to_string(indent::MAXLEN), "\n"});
   }

}  // namespace lorvi::driver
