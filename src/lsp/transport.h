// The protocol's base layer: messages of a header (Content-Length, Content-Type) and a JSON body,
// read from and written to descriptors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvi::lsp
{

   /// The largest body read: a document of tens of megabytes fits, a runaway length does not.
   inline constexpr std::size_t largest_body = std::size_t{256} << 20;

   /// Reads one message after another from a descriptor.
   class reader
   {
   public:
      explicit reader(int fd) : fd_(fd)
      {
      }

      enum class result
      {
         message,     ///< a body was read
         bad_header,  ///< a header without a valid Content-Length: skipped
         too_large,   ///< a body over largest_body: skipped
         end,         ///< the input ended (or cannot be read)
      };

      /// The next message's body.
      result next(std::string& body);

   private:
      /// One header line without its line end, at most 64 kB of it; false at the input's end.
      bool header_line(std::string& line);
      /// `n` more bytes into `out` (or thrown away where out is null); false at the input's end.
      bool take(std::size_t n, std::string* out);
      bool fill();

      int fd_;
      std::string buffer_;
      std::size_t at_ = 0;
   };

   /// Writes one message with its header; false where it cannot be written whole.
   bool write_message(int fd, std::string_view body);

}  // namespace lorvi::lsp
