// The second pass: re-indents split text character by character.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "indent/state.h"
#include "io/stream.h"

namespace lorvi::indent
{

   /// A literal outgrew the pending line (or never ended): the run stops here. Everything
   /// written before the stop has reached the sink.
   class overflow_stop : public std::exception
   {
   public:
      explicit overflow_stop(std::string pending, std::size_t offset = 0)
         : pending_(std::move(pending)), offset_(offset)
      {
      }
      /// The pending text at the stop, as it stands.
      const std::string& pending() const
      {
         return pending_;
      }
      /// How many bytes of the pass's input come before the quote of the literal that stopped it.
      std::size_t offset() const
      {
         return offset_;
      }
      const char* what() const noexcept override
      {
         return "String exceeding MAXLEN=256";
      }

   private:
      std::string pending_;
      std::size_t offset_;
   };

   /// Runs the pass from in to out until the end of the input. Throws overflow_stop.
   void reindent(io::source& in, const settings& s, io::sink& out,
      std::size_t chunk = io::default_chunk);

   /// The pass on text in memory. Throws overflow_stop.
   std::string reindent_text(std::string_view text, const settings& s = {});

}  // namespace lorvi::indent
