// Runs the real binary in a scratch directory, with a bound on its time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lorvi::test
{

   /// The tool under test runs under an emulator (a cross build run by qemu).
#if defined(LORVI_TEST_EMULATED)
   inline constexpr bool emulated = true;
#else
   inline constexpr bool emulated = false;
#endif

   struct process_result
   {
      int exit_code = -1;      ///< the exit code, or -1 when the process did not exit normally
      int signal = 0;          ///< the signal that ended it, if any
      std::string out;         ///< everything it wrote on standard output
      std::string err;         ///< and on standard error, where that was captured
      bool timed_out = false;  ///< killed after the time bound
   };

   /// Runs argv (argv[0] a path) in dir, with nothing on standard input; kills it after timeout.
   process_result run_process(const std::vector<std::string>& argv, const std::filesystem::path& dir,
      std::chrono::milliseconds timeout = std::chrono::seconds(60));

   /// Runs argv in dir with `input` on standard input, capturing standard output and error apart.
   process_result run_with_input(const std::vector<std::string>& argv,
      const std::filesystem::path& dir, const std::string& input,
      std::chrono::milliseconds timeout = std::chrono::seconds(60));

   /// Runs the tool with these arguments in dir.
   process_result run_lorvi(const std::filesystem::path& dir, const std::vector<std::string>& args,
      std::chrono::milliseconds timeout = std::chrono::seconds(60));

   /// A process started in the background, its output thrown away.
   class background_process
   {
   public:
      background_process(const std::vector<std::string>& argv, const std::filesystem::path& dir);
      ~background_process();
      background_process(const background_process&) = delete;
      background_process& operator=(const background_process&) = delete;
      void kill();
      /// Waits for the end (killing it after timeout) and tells how it ended.
      process_result wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

   private:
      int pid_ = -1;
   };

   /// True when the shared library `soname` can be loaded here: the tool loads libacl, libattr and
   /// libeditorconfig when it needs them, and an emulated target may have none.
   bool library_available(const char* soname);

   /// The path of the tool under test.
   std::filesystem::path lorvi_binary();

   /// A fresh directory of its own, removed with everything in it at the end of the test.
   class scratch_dir
   {
   public:
      scratch_dir();
      ~scratch_dir();
      scratch_dir(const scratch_dir&) = delete;
      scratch_dir& operator=(const scratch_dir&) = delete;
      const std::filesystem::path& path() const
      {
         return path_;
      }
      std::filesystem::path operator/(const std::string& name) const
      {
         return path_ / name;
      }

   private:
      std::filesystem::path path_;
   };

   std::string read_file(const std::filesystem::path& p);
   /// The file holds exactly `want`; otherwise where it first differs, without the diff that a
   /// comparison of two long texts would take minutes to make.
   ::testing::AssertionResult file_holds(const std::filesystem::path& p, const std::string& want);
   void write_file(const std::filesystem::path& p, std::string_view text);
   /// The names in a directory, sorted.
   std::vector<std::string> names_in(const std::filesystem::path& dir);

}  // namespace lorvi::test
