/*
 * Frames messages on a byte stream: next() reads a header line by line, then as many body bytes as
 * it announces, and write_message() does the reverse. header_line() and take() consume one shared
 * buffer through at_, and fill() adds to it when they run out, so bytes read past one message
 * remain for the next. An invalid header or an oversized body costs one result, not the session.
 */
#include "lsp/transport.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>

#include "fs/replace.h"

namespace lorvi::lsp
{
   namespace
   {

      constexpr std::size_t longest_header_line = 64 * 1024;

      bool equal_ignoring_case(std::string_view a, std::string_view b)
      {
         return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y)
         {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
      }

      /// A header line that begins with no header's name (a body without a header before it,
      /// read as lines): from where a Content-Length begins in it, so that the messages after it
      /// are read again; else as it is.
      void resync(std::string& line)
      {
         // A line that begins with a name and a colon stays. Otherwise {"id":1}Content-Length: 20
         // becomes Content-Length: 20, since a body without a line end runs into the next header.
         const std::size_t name_end = line.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-");
         if (name_end != std::string::npos && line[name_end] == ':' && name_end > 0) return;
         std::string lower = line;
         for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         const std::size_t at = lower.find("content-length:");
         if (at != std::string::npos) line.erase(0, at);
      }

   }  // namespace

   bool reader::fill()
   {
      // Dropped only once all of it is consumed; otherwise new bytes follow the unread ones and
      // at_ stays valid.
      if (at_ > 0 && at_ == buffer_.size())
      {
         buffer_.clear();
         at_ = 0;
      }
      char chunk[65536];
      for (;;)
      {
         const ssize_t n = ::read(fd_, chunk, sizeof chunk);
         if (n > 0)
         {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
         }
         if (n < 0 && errno == EINTR) continue;
         return false;
      }
   }

   bool reader::header_line(std::string& line)
   {
      line.clear();
      bool overlong = false;
      for (;;)
      {
         const std::size_t lf = buffer_.find('\n', at_);
         const std::size_t end = lf == std::string::npos ? buffer_.size() : lf;
         // Past the limit the line is consumed but not kept. While overlong is false, line.size()
         // is below the limit, so the subtraction cannot wrap.
         if (!overlong) line.append(buffer_, at_, std::min(end - at_, longest_header_line - line.size()));
         overlong = overlong || line.size() >= longest_header_line;
         at_ = lf == std::string::npos ? buffer_.size() : lf + 1;
         if (lf != std::string::npos) break;
         if (!fill()) return false;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
   }

   bool reader::take(std::size_t n, std::string* out)
   {
      while (n > 0)
      {
         // Refilling only an empty buffer lets fill() discard the old bytes, so a large body
         // passes through in chunks.
         if (at_ == buffer_.size() && !fill()) return false;
         const std::size_t here = std::min(n, buffer_.size() - at_);
         if (out != nullptr) out->append(buffer_, at_, here);
         at_ += here;
         n -= here;
      }
      return true;
   }

   reader::result reader::next(std::string& body)
   {
      body.clear();
      std::string line;
      // Blank lines between messages are no header.
      do
      {
         if (!header_line(line)) return result::end;
      }
      while (line.empty());
      resync(line);
      bool valid = true;
      std::optional<std::size_t> length;
      while (!line.empty())
      {
         const std::size_t colon = line.find(':');
         if (colon == std::string::npos)
         {
            valid = false;
         }
         else if (equal_ignoring_case(std::string_view(line).substr(0, colon), "Content-Length"))
         {
            std::string_view value = std::string_view(line).substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            std::size_t n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The number must fill the whole value: 12x stops early, -5 and an empty value do not
            // parse, and one too big for size_t is an error.
            if (error == std::errc() && end == value.data() + value.size() && !value.empty())
            {
               length = n;
            }
            else
            {
               valid = false;
            }
         }
         // Goes on to the blank line even when the header is already invalid, so the next call
         // starts after it. Of several valid lengths the last counts.
         if (!header_line(line)) return result::end;
      }
      // Without a length the body cannot be skipped; the next call reads it as lines, and there
      // resync() finds the following header.
      if (!valid || !length) return result::bad_header;
      // Consumes the body without storing it, so that the next call starts at a header.
      if (*length > largest_body) return take(*length, nullptr) ? result::too_large : result::end;
      body.reserve(*length);
      return take(*length, &body) ? result::message : result::end;
   }

   bool write_message(int fd, std::string_view body)
   {
      const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
      return fs::write_all(fd, header.data(), header.size()) && fs::write_all(fd, body.data(), body.size());
   }

}  // namespace lorvi::lsp
