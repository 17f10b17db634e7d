// Text for standard output or standard error, through the C library's stdio, with a failed write
// remembered. The tool's messages need no more than this, and no stream library to start up.
#pragma once

#include <cstdio>
#include <string_view>

namespace lorvi::io
{

   class text_out
   {
   public:
      /// `closed`: the descriptor was not open when the process started, so that anything written
      /// is lost (it goes to /dev/null, which stands in for it).
      explicit text_out(std::FILE* to, bool closed = false) : to_(to), closed_(closed)
      {
      }
      text_out(const text_out&) = delete;
      text_out& operator=(const text_out&) = delete;

      text_out& operator<<(std::string_view text)
      {
         if (closed_ && !text.empty()) failed_ = true;
         if (!failed_ && std::fwrite(text.data(), 1, text.size(), to_) != text.size()) failed_ = true;
         return *this;
      }
      /// Writes out what is buffered.
      void flush()
      {
         if (std::fflush(to_) != 0) failed_ = true;
      }
      /// False once a write failed.
      bool good() const
      {
         return !failed_ && std::ferror(to_) == 0;
      }

   private:
      std::FILE* to_;
      bool closed_;
      bool failed_ = false;
   };

}  // namespace lorvi::io
