// A language server that lays out C, C++ and Java documents: the protocol's lifecycle, the open
// documents, and whole-document and range formatting answered with the changed lines.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lorvi::lsp
{

   /// What the server knows of its session. It answers messages; it reads and writes nothing
   /// itself but the .editorconfig files of the documents it lays out.
   class server
   {
   public:
      explicit server(std::string version) : version_(std::move(version))
      {
      }

      /// The answers to one message's body, in order: none for a notification.
      std::vector<std::string> handle(std::string_view body);

      /// The answer to a message whose header could not be read.
      std::string bad_header() const;

      /// The answer to a message too large to be read.
      std::string too_large() const;

      /// True once the client has said exit; the process then ends with exit_code().
      bool finished() const
      {
         return exited_;
      }

      int exit_code() const
      {
         return shut_down_ ? 0 : 1;
      }

   private:
      struct document
      {
         std::string text;
         std::string language;  ///< the client's language id ("c", "cpp", "java")
      };

      std::string version_;
      std::map<std::string, document> documents_;  ///< the open documents, by URI
      bool initialized_ = false;
      bool shut_down_ = false;
      bool exited_ = false;
   };

   /// Serves on the descriptors `in` and `out` until the client says exit or the input ends, and
   /// returns the process's exit code.
   int serve(int in, int out, const std::string& version);

}  // namespace lorvi::lsp
