/*
 * Answers an editor's JSON-RPC messages and sends back layouts as text edits. The loop in serve
 * reads one message at a time, has it turned into zero or one answer, writes that and then checks
 * whether to stop. Notifications keep a table of open documents by URI up to date, and formatting
 * requests work on the text in that table, not on the file. Requests must follow the order
 * initialize, work, shutdown; the flags for this live in the server object. Helpers report a
 * layout that cannot be made by throwing, which becomes an error answer.
 */
#include "lsp/server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <new>
#include <optional>

#include "cli/args.h"
#include "cli/style.h"
#include "indent/settle.h"
#include "io/line_ends.h"
#include "io/sinks.h"
#include "io/stream.h"
#include "layout/layout.h"
#include "lsp/edits.h"
#include "lsp/transport.h"

namespace lorvi::lsp
{
   namespace
   {

      using json = nlohmann::json;

      // The protocol's error codes.
      constexpr int parse_error = -32700;
      constexpr int invalid_request = -32600;
      constexpr int method_not_found = -32601;
      // Used both for parameters of the wrong shape and for a document that was never opened.
      constexpr int invalid_params = -32602;
      constexpr int server_not_initialized = -32002;
      // For a well-formed request that could not be carried out: unusable settings, a layout past
      // its bound, or no memory.
      constexpr int request_failed = -32803;

      /// A failure to answer a request with, as the protocol's error.
      struct failure
      {
         int code;
         std::string message;
      };

      std::string text_of(const json& message)
      {
         // A document's text is valid UTF-8 (the parser takes no other) and the layout moves only
         // whitespace; what could not be written is replaced rather than thrown.
         return message.dump(-1, ' ', false, json::error_handler_t::replace);
      }

      std::string answer(const json& id, json result)
      {
         // A braced list made up only of pairs that begin with a string becomes a JSON object,
         // here and in the answers below.
         return text_of(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
      }

      // The id is null where none could be read from the message, as JSON-RPC wants it.
      std::string error_answer(const json& id, int code, const std::string& message)
      {
         return text_of(json{{"jsonrpc", "2.0"}, {"id", id},
            {"error", {{"code", code}, {"message", message}}}
         });
      }

      /// The path of a file: URI, its %XX escapes decoded; empty for any other scheme.
      std::string path_of(const std::string& uri)
      {
         constexpr std::string_view scheme = "file://";
         if (!uri.starts_with(scheme)) return {};
         std::string path;
         for (std::size_t i = scheme.size(); i < uri.size(); ++i)
         {
            const auto hex = [](char c) -> int
            {
               if (c >= '0' && c <= '9') return c - '0';
               if (c >= 'a' && c <= 'f') return c - 'a' + 10;
               if (c >= 'A' && c <= 'F') return c - 'A' + 10;
               return -1;
            };
            // A percent sign without two hex digits after it is kept as it stands.
            if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0)
            {
               path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
               i += 2;
            }
            else
            {
               path += uri[i];
            }
         }
         // file://host/path: only the local host's files are files here.
         if (!path.starts_with('/')) return {};
         return path;
      }

      /// The layout options for the document: its .editorconfig's, else the request's.
      layout::options options_for(const std::string& path, const std::string& language_id,
         const json& formatting)
      {
         // These serve as the fallback handed to the .editorconfig lookup, and as the final
         // options when there is no path. A field of the wrong JSON type makes value() throw,
         // which handle answers as invalid parameters.
         layout::options defaults;
         const int tab_size = formatting.value("tabSize", 0);
         const bool spaces = formatting.value("insertSpaces", true);
         if (tab_size > 0)
         {
            // The two widths have different upper limits: a tabSize of 12 with insertSpaces false
            // gives an indent width of 8 and a tab width of 12. Without a positive tabSize both
            // keep the layout's own defaults.
            defaults.indent_width = std::clamp(tab_size, 1, 8);
            if (!spaces) defaults.tab_width = std::clamp(tab_size, 1, 16);
         }
         defaults.use_tabs = !spaces;
         layout::options lo = defaults;
         if (!path.empty())
         {
            cli::editorconfig_finder finder;
            std::string why;
            const std::optional<layout::options> found = cli::settings_for(path, cli::options{}, finder, why,
                  defaults);
            // Settings that cannot be had fail the request instead of falling back to the
            // defaults, so the editor gets the reason and no edits.
            if (!found) throw failure{request_failed, path + ": " + why};
            lo = *found;
         }
         // Set after the assignment above, which replaces all of the options. The path decides
         // whenever there is one; the language id given at didOpen counts only for documents
         // without a path.
         lo.lang = !path.empty() ? layout::language_of(path)
            : language_id == "java" ? layout::language::java
            : language_id == "c" || language_id == "cpp" ? layout::language::c_family
            : layout::language::unknown;
         return lo;
      }

      /// The document's text laid out.
      std::string laid_out(const std::string& text, const layout::options& lo)
      {
         const bool crlf = io::uses_crlf(text);
         const std::string lf_text = crlf ? io::without_crlf(text) : std::string();
         const std::string& source_text = crlf ? lf_text : text;
         io::string_source source(source_text);
         // The bound comes from the size after CRLF is taken out, the same text the layout reads.
         // Going past it throws out of the format call, so no partial layout is returned.
         io::bounded_string_sink out(indent::layout_limit(source_text.size()));
         try
         {
            layout::format(source, lo, out);
         }
         catch (const io::past_bound&)
         {
            throw failure{request_failed,
               "its layout would be over 64 times its size (nesting too deep); left as it is"
            };
         }
         return crlf ? io::with_crlf(out.text) : std::move(out.text);
      }

      json position_json(const position& p)
      {
         return {{"line", p.line}, {"character", p.character}};
      }

      /// The lines a range covers, from 1: one that ends at the start of a line does not take it.
      layout::line_range lines_of(const json& range)
      {
         const std::size_t first = range.at("start").at("line").get<std::size_t>() + 1;
         const std::size_t end_line = range.at("end").at("line").get<std::size_t>();
         const std::size_t end_character = range.at("end").at("character").get<std::size_t>();
         std::size_t last = end_line + 1;
         if (end_character == 0 && end_line + 1 > first) last = end_line;
         // Keeps the range from running backwards when the end lies before the start.
         return {first, std::max(first, last)};
      }

   }  // namespace

   // The id is null because there is no body to take one from; the same holds for too_large.
   std::string server::bad_header() const
   {
      return error_answer(nullptr, parse_error, "a message header without a valid Content-Length");
   }

   std::string server::too_large() const
   {
      return error_answer(nullptr, invalid_request, "a message larger than 256 megabytes; not read");
   }

   // Returns what is to be written back, which is empty for notifications. The checks run from the
   // outside in: JSON, object, id, method, and only then the parameters, so that each error can
   // carry the id as soon as it is known.
   std::vector<std::string> server::handle(std::string_view body)
   {
      // With exceptions turned off, a body that does not parse comes back as a discarded value,
      // tested next.
      const json message = json::parse(body, nullptr, false);
      if (message.is_discarded()) return {error_answer(nullptr, parse_error, "not JSON")};
      if (!message.is_object()) return {error_answer(nullptr, invalid_request, "not a JSON-RPC message")};
      const auto id_at = message.find("id");
      // The presence of an id makes the message a request. An explicit null id counts as present
      // and is then refused, as is a fraction such as 1.5.
      const bool request = id_at != message.end();
      const json id = request ? *id_at : json(nullptr);
      if (request && !id.is_number_integer() && !id.is_string())
      {
         return {error_answer(nullptr, invalid_request, "an id that is neither a number nor a string")};
      }
      const auto method_at = message.find("method");
      if (method_at == message.end())
      {
         // A response to a request of ours: none is sent.
         if (request && (message.contains("result") || message.contains("error"))) return {};
         return {error_answer(id, invalid_request, "a message without a method")};
      }
      if (!method_at->is_string()) return {error_answer(id, invalid_request, "a method that is not a string")};
      const std::string method = method_at->get<std::string>();
      static const json no_params = json::object();
      const auto params_at = message.find("params");
      // Both choices are const lvalues, so this refers to the parameters without copying them,
      // which matters when they hold a whole document. Absent parameters read as an empty object.
      const json& params = params_at != message.end() ? *params_at : no_params;
      try
      {
         // Tested before the state checks, so exit works at any time, even before initialize or
         // after shutdown.
         if (method == "exit")
         {
            exited_ = true;
            return {};
         }
         if (!request)
         {
            // Before initialize, notifications are dropped.
            if (!initialized_) return {};
            if (method == "textDocument/didOpen")
            {
               const json& doc = params.at("textDocument");
               // Opening a URI that is already in the table replaces its text and language.
               documents_[doc.at("uri").get<std::string>()] = {doc.at("text").get<std::string>(),
                  doc.value("languageId", std::string())
               };
            }
            else if (method == "textDocument/didChange")
            {
               const auto known = documents_.find(params.at("textDocument").at("uri").get<std::string>());
               const json& changes = params.at("contentChanges");
               // The whole text each time, as initialize asked.
               if (known != documents_.end() && changes.is_array() && !changes.empty() &&
                  !changes.back().contains("range"))
               {
                  known->second.text = changes.back().at("text").get<std::string>();
               }
            }
            else if (method == "textDocument/didClose")
            {
               documents_.erase(params.at("textDocument").at("uri").get<std::string>());
            }
            // Notifications of other kinds end up here too and are ignored without an answer.
            return {};
         }
         // Comes before initialize is looked at, so a server that was shut down cannot be started
         // again.
         if (shut_down_) return {error_answer(id, invalid_request, "the server is shut down")};
         if (method == "initialize")
         {
            if (initialized_) return {error_answer(id, invalid_request, "initialize was sent before")};
            initialized_ = true;
            // A change value of 1 asks for the full text at each change. The didChange branch
            // depends on it: with 2, the editor would send ranges, which that branch skips.
            return {answer(id,
                  {
                     {"capabilities",
                        {
                           {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
                           {"documentFormattingProvider", true},
                           {"documentRangeFormattingProvider", true},
                        }
                     },
                     {"serverInfo", {{"name", "lorvi"}, {"version", version_}}},
                  })
            };
         }
         // Has to stand after the initialize branch, which would otherwise be refused by its own
         // precondition.
         if (!initialized_) return {error_answer(id, server_not_initialized, "initialize comes first")};
         if (method == "shutdown")
         {
            shut_down_ = true;
            // The answer carries a null result; the process goes on until exit arrives or the
            // input ends.
            return {answer(id, nullptr)};
         }
         if (method == "textDocument/formatting" || method == "textDocument/rangeFormatting")
         {
            const std::string uri = params.at("textDocument").at("uri").get<std::string>();
            const auto known = documents_.find(uri);
            if (known == documents_.end()) return {error_answer(id, invalid_params, "the document is not open: " + uri)};
            layout::options lo = options_for(path_of(uri), known->second.language, params.value("options", json::object()));
            if (method == "textDocument/rangeFormatting")
            {
               // This limits what the layout may change. The comparison below still covers the
               // whole document, so the positions in the edits need no shifting.
               lo.lines = std::vector<layout::line_range>{lines_of(params.at("range"))};
            }
            const std::string& text = known->second.text;
            // Starts as an array so that a document already in its layout is answered with [] and
            // not with null.
            json edits = json::array();
            // The laid-out text is a temporary that need not live through the loop; that is fine
            // because each edit owns its replacement text.
            for (const text_edit& e : edits_between(text, laid_out(text, lo)))
            {
               edits.push_back({{"range", {{"start", position_json(e.start)}, {"end", position_json(e.end)}}},
                  {"newText", e.text}
               });
            }
            return {answer(id, std::move(edits))};
         }
         return {error_answer(id, method_not_found, "no such method: " + method)};
      }
      catch (const failure& f)
      {
         // No test for a notification is needed here, since only the formatting branch throws this
         // and it is reached by requests alone.
         return {error_answer(id, f.code, f.message)};
      }
      catch (const json::exception& e)
      {
         // A missing field makes at() throw, for example a didOpen without a text. A notification
         // must not be answered, so it is dropped.
         if (!request) return {};
         return {error_answer(id, invalid_params, std::string("its parameters: ") + e.what())};
      }
      catch (const std::bad_alloc&)
      {
         // The exception stops here, so one document too large to lay out does not end the
         // session.
         if (!request) return {};
         return {error_answer(id, request_failed, "not enough memory")};
      }
   }

   // Returns the exit code for the process: the server's own after an orderly end, 1 when the
   // input ends first or an answer cannot be written.
   int serve(int in, int out, const std::string& version)
   {
      server s(version);
      reader input(in);
      std::string body;
      for (;;)
      {
         std::vector<std::string> answers;
         switch (input.next(body))
         {
         case reader::result::message:
            answers = s.handle(body);
            break;
         case reader::result::bad_header:
            // A message that could not be read is answered and the loop goes on to the next.
            answers.push_back(s.bad_header());
            break;
         case reader::result::too_large:
            answers.push_back(s.too_large());
            break;
         case reader::result::end:
            return 1;  // no exit notification
         }
         for (const std::string& a : answers)
         {
            if (!write_message(out, a)) return 1;  // the client is gone
         }
         // Checked after the writing, so that answers to the last message still go out.
         if (s.finished()) return s.exit_code();
      }
   }

}  // namespace lorvi::lsp
