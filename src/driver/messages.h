// Everything the tool says on standard output, and the exit codes it ends with.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lorvi::driver
{

   /// The program's own name in messages; the name it was started under is never used.
   inline constexpr std::string_view program_name = "lorvi";
   inline constexpr std::string_view temp_input = "lorvi.$$0";   ///< the first pass's output
   inline constexpr std::string_view temp_output = "lorvi.$$1";  ///< the second pass's output

   enum class exit_code : int
   {
      success = 0,
      usage = 1,
      bad_width = 10,
      bad_name = 20,
      cannot_read = 21,
      cannot_write = 22,
      cannot_rename = 23,
      out_of_memory = 24,
      cannot_print = 25,  ///< the file is done, but its messages could not be written
      overflow = 90,
      unsettled = 91,  ///< the extended form only: the layout did not reach its fixed point
   };

   /// A failure of the run: the one message to print and the code to end with.
   class failure : public std::exception
   {
   public:
      failure(exit_code code, std::string message) : code_(code), message_(std::move(message))
      {
      }
      exit_code code() const
      {
         return code_;
      }
      const std::string& message() const
      {
         return message_;
      }
      const char* what() const noexcept override
      {
         return message_.c_str();
      }

   private:
      exit_code code_;
      std::string message_;
   };

   std::string usage_text();
   std::string progress_message(std::string_view backup_name);
   std::string success_message(std::string_view file_name);

   std::string width_message();
   std::string backup_extension_message();
   std::string self_name_message(std::string_view file_name);
   std::string not_found_message(std::string_view file_name);
   std::string not_regular_message(std::string_view file_name);
   std::string read_error_message(std::string_view file_name);
   std::string create_message(std::string_view temp_name);
   std::string write_message(std::string_view temp_name);
   std::string lock_message(std::string_view temp_name);
   std::string foreign_temp_message(std::string_view temp_name);
   std::string delete_message(std::string_view temp_name);
   std::string memory_message(std::string_view file_name);
   std::string print_error_message();
   std::string backup_message(std::string_view file_name, std::string_view backup_name);
   std::string replace_message(std::string_view file_name, std::string_view holder);
   std::string overflow_message(std::string_view pending);

}  // namespace lorvi::driver
