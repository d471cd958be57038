// Import resolution: custom importers and headers first, then plain CSS
// imports, then the file system (the importing file's directory, then each
// include directory).

#include <cstdlib>
#include <cstring>
#include <string>

#include "ast/ast.hpp"
#include "base/constants.hpp"
#include "base/exceptions.hpp"
#include "base/paths.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "parser/indented.hpp"
#include "parser/matchers.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // Stands for "not set" in the line and column of an importer's error entry.
    constexpr uint32_t unset_position = UINT32_MAX;

    // Frees an importer's answer however its processing ends, so an error
    // entry in the middle does not leak the entries behind it.
    class Answer_Guard {
    public:
      explicit Answer_Guard(Sass_Import_Record** list) : list(list) {}
      // The list must end in a null pointer, which is where the walk stops. Texts that
      // run_import_handlers has taken out of an entry are null by now, so they are not freed here
      // along with the entry.
      ~Answer_Guard()
      {
        for (Sass_Import_Record** it = list; *it; ++it) free_import_entry(*it);
        std::free(list);
      }
      // Two guards holding one list would free it twice, so copying is ruled out.
      Answer_Guard(const Answer_Guard&) = delete;
      Answer_Guard& operator=(const Answer_Guard&) = delete;

    private:
      Sass_Import_Record** list;
    };

    // Only the text is lowered, and only its ASCII letters, so the suffix must be given in lower
    // case: "A.SASS" ends with ".sass", but no text ends with ".SASS".
    bool ends_with_ignoring_case(const std::string& text, const char* suffix)
    {
      size_t n = std::strlen(suffix);
      if (text.size() < n) return false;
      for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
      }
      return true;
    }

    // A text shorter than the prefix compares as unequal, so it needs no length check first.
    bool starts_with(const std::string& text, const char* prefix)
    {
      return text.compare(0, std::strlen(prefix), prefix) == 0;
    }

    // One ASCII letter and a colon are enough: "c:" and "c:x" match, "1:x" does not.
    bool is_drive_path(const std::string& path)
    {
      if (path.size() < 2 || path[1] != ':') return false;
      char c = path[0];
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    std::string protocol_of(const std::string& path)
    {
      const char* begin = path.c_str();
      const char* end = Prelexer::match_identifier(begin);
      if (end && std::strncmp(end, "://", 3) == 0) return std::string(begin, end);
      return "file";
    }

  }

  // Asks the handlers in order and tells whether one of them answered. A null list means no answer
  // and passes the question on; a list without entries does count as an answer, and with only_one
  // it ends the search although nothing was added.
  bool Context::run_import_handlers(const std::string& load_path, const std::string& importing_path,
                                    const Source_Span& span, Import_Obj import_node,
                                    std::vector<Sass_Import_Handler*> handlers, bool only_one)
  {
    size_t count = 0;
    bool answered = false;
    for (Sass_Import_Handler* handler : handlers) {
      Sass_Import_Record** list = handler->callback(load_path.c_str(), handler, compilation);
      if (!list) continue;
      answered = true;
      Answer_Guard guard(list);
      for (Sass_Import_Record** it = list; *it; ++it) {
        Sass_Import_Record& entry = **it;
        ++count;
        // Headers all run for the same load path, so a running number keeps their entries apart:
        // the second entry for "main.scss" becomes "main.scss:2". The count goes on across
        // handlers and does not start again with each list.
        std::string unique_path = only_one ? load_path : load_path + ":" + std::to_string(count);
        Import_Request request(unique_path, importing_path);
        Loaded_Source source{ entry.source_text, entry.source_map_text, SIZE_MAX };
        // The texts now belong to the source, so they are cleared in the entry before the guard
        // frees it.
        entry.source_text = nullptr;
        entry.source_map_text = nullptr;

        if (entry.error_message) {
          // A map without a source has nothing to register.
          if (source.source_text) {
            register_source_traced(Resolved_Include(request, unique_path), source, span);
          }
          else {
            std::free(source.source_map_text);
          }
          // The import statement's own span is used only if both numbers are unset; with just one
          // of them set, the error points into the importer's text.
          if (entry.error_line == unset_position && entry.error_column == unset_position) {
            throw_syntax_error(entry.error_message, span, backtraces);
          }
          // The span must outlive the unwinding, so its path is kept here.
          Source_Span at(keep_text(importing_path), source.source_text,
                         Position(entry.error_line, entry.error_column), Offset());
          throw_syntax_error(entry.error_message, at, backtraces);
        }
        else if (source.source_text) {
          // The entry's absolute path names the source if there is one. The include is then
          // recorded under the key that registering returned, not under this path.
          std::string path = entry.absolute_path ? entry.absolute_path : unique_path;
          std::string key = register_source_traced(Resolved_Include(request, path), source, span);
          import_node->resolved_includes().push_back(Resolved_Include(request, key));
        }
        else {
          std::free(source.source_map_text);
          // An answer with a path but no text redirects the import: the path goes through the same
          // choice as a written one, so it may end as a plain CSS import or fail as not found. An
          // entry with neither adds nothing.
          if (entry.absolute_path) add_single_import(import_node, entry.absolute_path, importing_path);
        }
      }
      // Reached only after an answer, since a null list has already moved on to the next handler.
      if (only_one) break;
    }
    return answered;
  }

  bool Context::run_importers(const std::string& load_path, const std::string& importing_path,
                              const Source_Span& span, Import_Obj import_node)
  {
    // The first importer that answers wins.
    return run_import_handlers(load_path, importing_path, span, import_node, importer_hooks, true);
  }

  // Sorts one import into plain CSS or a loaded sheet. The order matters: media queries, a foreign
  // protocol or a leading "//" settle it before the ending is looked at, and only what remains
  // touches the file system.
  void Context::add_single_import(Import_Obj import_node, const std::string& load_path,
                                  const std::string& importing_path)
  {
    const Source_Span& span = import_node->pstate();
    // The checks and the file lookup use the unquoted text, while the first kind of plain import
    // keeps load_path as it was given.
    std::string import_path = unquote_text(load_path);
    std::string protocol = protocol_of(import_path);

    if (import_node->media_queries() || protocol != "file" || starts_with(import_path, "//")) {
      import_node->plain_imports().push_back(new String_Quoted(span, load_path));
      return;
    }
    // The ending must be in lower case with something before it: "a.css" becomes url(a.css), but
    // ".css" and "a.CSS" are looked up as files.
    if (import_path.size() > 4 && import_path.compare(import_path.size() - 4, 4, ".css") == 0) {
      Arguments_Obj arguments = new Arguments(span);
      arguments->append(new Argument(span, new String_Constant(span, import_path)));
      import_node->plain_imports().push_back(new Function_Call(span, "url", arguments));
      return;
    }
    Resolved_Include include = load_import_request(Import_Request(import_path, importing_path), span);
    // An empty resolved path is how load_import_request reports both a missing and an unreadable
    // file.
    if (include.resolved_path.empty()) {
      throw_syntax_error("File to import not found or unreadable: " + import_path + ".", span, backtraces);
    }
    import_node->resolved_includes().push_back(include);
  }

  // Exactly one candidate may remain: several raise an error that lists them, and none gives an
  // include with an empty resolved path.
  Resolved_Include Context::load_import_request(const Import_Request& request, const Source_Span& span)
  {
    std::vector<Resolved_Include> candidates = locate_import_files(request);
    if (candidates.size() > 1) {
      std::string message = "It's not clear which file to import for '@import \"" + request.import_path +
                            "\"'.\nCandidates:\n";
      for (const Resolved_Include& candidate : candidates) message += "  " + candidate.import_path + "\n";
      message += "Please delete or rename all but one of these files.\n";
      throw_syntax_error(message, span, backtraces);
    }
    if (candidates.size() == 1) {
      const Resolved_Include& candidate = candidates.front();
      // Custom importers may answer differently each time, so their runs never reuse a parse.
      if (importer_hooks.empty() && parsed_sheets.count(candidate.resolved_path)) {
        sheet_imported_again = true;
        return candidate;
      }
      size_t length = 0;
      // The text read here is handed on to the registered source. A file that cannot be read falls
      // through to the "not found" result below.
      if (char* text = load_file_text(candidate.resolved_path, &length)) {
        register_source_traced(candidate, Loaded_Source{ text, nullptr, length }, span);
        return candidate;
      }
    }
    return Resolved_Include(request, "");
  }

  std::vector<Resolved_Include> Context::locate_import_files(const Import_Request& request)
  {
    std::vector<Resolved_Include> candidates =
      find_import_candidates(absolute_path(request.base_directory, ".", current_dir), request);
    // The search stops at the first directory with a match, so a file beside the importing one
    // hides those of the same name in include directories, and only files within one directory can
    // be ambiguous.
    for (size_t i = 0; candidates.empty() && i < include_dirs.size(); ++i) {
      candidates = find_import_candidates(include_dirs[i], request);
    }
    return candidates;
  }

  std::vector<Resolved_Include> find_import_candidates(const std::string& directory, const Import_Request& request)
  {
    const std::string& path = request.import_path;
    // The base keeps its slash: "a/b/c" splits into "a/b/" and "c", and "c" alone has an empty
    // base.
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    // The names differ in their last segment only, so the directory and the
    // import's folders are joined once; an empty name or one that reads as a
    // drive ("c:x") is joined as a whole.
    std::string stem = combine_paths(directory, base + "_");
    // Takes the placeholder "_" off again, which leaves the prefix that each tried name is
    // appended to.
    stem.pop_back();
    std::vector<Resolved_Include> candidates;
    std::string tried;
    std::string absolute;
    auto try_name = [&](const char* prefix, const char* extension) {
      tried.assign(prefix).append(name).append(extension);
      bool last_segment = !tried.empty() && !is_drive_path(tried);
      if (last_segment) absolute.assign(stem).append(tried);
      else absolute = combine_paths(directory, combine_paths(base, tried));
      if (!is_regular_file(absolute)) return;
      std::string relative = last_segment ? base + tried : combine_paths(base, tried);
      // The new request is relative to the directory searched, and its path is the name shown in
      // the list of ambiguous candidates.
      candidates.push_back(Resolved_Include(Import_Request(relative, directory), absolute));
    };
    // Each hit is kept instead of stopping at the first: if both "a" and "_a" exist for an import
    // of "a", two candidates come back and load_import_request rejects them.
    try_name("", "");
    try_name("_", "");
    for (const char* extension : import_extensions) try_name("_", extension);
    for (const char* extension : import_extensions) try_name("", extension);
    return candidates;
  }

  void Context::apply_headers(Block_Obj root, const std::string& importing_path, const Source_Span& span)
  {
    // Only the entry gets the headers: it is parsed while it is the one source.
    if (loaded_sources.size() != 1) return;
    // This node only collects what the hooks add; it enters the tree itself only if it holds plain
    // imports.
    Import_Obj import_node = new Import(span);
    run_import_handlers(entry_file, importing_path, span, import_node, header_hooks, false);
    // One source was loaded before the hooks ran, so the size less one is what they added.
    header_import_count += loaded_sources.size() - 1;
    if (!import_node->plain_imports().empty()) root->append(import_node);
    for (const Resolved_Include& include : import_node->resolved_includes()) {
      root->append(new Import_Stub(span, include));
    }
  }

  char* load_file_text(const std::string& path, size_t* length)
  {
    // A path that starts with a slash or backslash is not joined to the current directory.
    const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::string full = combine_paths(rooted ? std::string() : current_directory(), path);
    if (Platform::file_status(full) == Platform::File_Status::name_too_long) {
      throw Exception::OperationError("Path is too long");
    }
    char* text = Platform::read_file(full, length);
    if (!text) return nullptr;
    // Needs at least one character before the ending, so a file named just ".sass" is read as it
    // stands.
    if (path.size() >= 6 && ends_with_ignoring_case(path, ".sass")) {
      // The conversion makes a new text and updates the length to match it; the text that was read
      // is then freed here.
      char* converted = indented_to_scss(text, *length, length);
      std::free(text);
      return converted;
    }
    return text;
  }

}
