/*
 * Drives one formatter over a source and makes sure that what it has buffered reaches the sink
 * however the run ends; the text version wraps the same call in a string source and sink.
 */
#include "indent/reindent.h"

#include "indent/formatter.h"

namespace lorvi::indent
{

   void reindent(io::source& in, const settings& s, io::sink& out, std::size_t chunk)
   {
      formatter f(in, out, s, chunk);
      io::output& writer = f.output();
      try
      {
         f.run();
      }
      catch (const overflow_stop&)
      {
         writer.flush();  // the partial result is kept
         throw;
      }
      catch (...)
      {
         // Flushed quietly so that the exception already under way is the one the caller gets.
         io::flush_quietly(writer);
         throw;
      }
      writer.flush();
   }

   std::string reindent_text(std::string_view text, const settings& s)
   {
      io::string_source in(text);
      io::string_sink out;
      reindent(in, s, out, io::chunk_for(text.size()));
      return std::move(out.text);
   }

}  // namespace lorvi::indent
