// The compile context: construction from the flat options, source
// registration with the import-loop check, the two entry parses and the
// included-files list.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ast/ast.hpp"
#include "base/exceptions.hpp"
#include "base/limits.hpp"
#include "base/paths.hpp"
#include "context/context.hpp"
#include "parser/indented.hpp"
#include "parser/parser.hpp"

namespace Sass {

  namespace {

    // A std::string must not be built from a null pointer, so an unset option becomes the empty
    // string.
    std::string text_or_empty(const char* text) { return text ? text : ""; }

    // Hosts may write the field without the setter, which keeps it in range.
    Output_Style output_style_of(int32_t style)
    {
      return style >= SASS_STYLE_NESTED && style <= SASS_STYLE_TO_SASS ? static_cast<Output_Style>(style)
                                                                        : Output_Style::NESTED;
    }

    Emit_Options emit_options_of(const Sass_Compile_Options& options)
    {
      // Only a null indent or linefeed takes the default; an empty string set by the host is kept
      // as it is.
      Emit_Options emit(output_style_of(options.output_style), options.precision,
                        options.indent ? options.indent : "  ", options.linefeed ? options.linefeed : "\n",
                        options.source_comments);
      emit.in_selector = options.in_selector;
      return emit;
    }

    // Splits a ";"-separated list, drops empty pieces and makes each directory end in "/": "a;;b/"
    // appends "a/" and "b/". Order is kept, as it is the search order.
    void append_dirs(std::vector<std::string>& dirs, const char* paths)
    {
      if (!paths) return;
      std::string text(paths);
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string dir = text.substr(start, end - start);
        if (!dir.empty()) {
          if (dir.back() != '/') dir += '/';
          dirs.push_back(dir);
        }
        // After the last piece end is text.size(), so start moves one past it and the loop stops.
        start = end + 1;
      }
    }

    // The loaded source owns the texts; a record on the stack only points at them.
    void free_stack_record(Sass_Import_Record* record)
    {
      record->source_text = nullptr;
      record->source_map_text = nullptr;
      free_import_entry(record);
    }

    // The record shares the source's text pointers instead of owning them, so it has to be
    // released through free_stack_record or have both pointers cleared first.
    Sass_Import_Record* new_stack_record(const std::string& import_path, const std::string& absolute_path,
                                         const Loaded_Source& source)
    {
      Sass_Import_Record* record =
        new_import_entry(import_path.c_str(), absolute_path.c_str(), source.source_text, source.source_map_text);
      if (!record) throw std::bad_alloc();
      return record;
    }

  }

  std::string input_path_or_stdin(const char* path) { return path && *path ? path : "stdin"; }

  // An explicit output path wins. Otherwise the extension is replaced or, with no dot, added:
  // "main.scss" and "main" both give "main.css". The constructor's input is "stdin" when none is
  // set, so "stdout" is for callers that pass an empty input.
  std::string default_output_path(const std::string& output, const std::string& input)
  {
    if (!output.empty()) return output;
    if (input.empty()) return "stdout";
    size_t dot = input.find_last_of('.');
    return (dot == std::string::npos ? input : input.substr(0, dot)) + ".css";
  }

  bool hook_priority_greater(const Sass_Import_Handler* a, const Sass_Import_Handler* b)
  {
    return a->priority > b->priority;
  }

  // Keeps the list in falling priority. The new hook goes before the first one of strictly lower
  // priority, so equals stay in order of insertion: adding a 3 to 5, 3, 1 puts it between the 3
  // and the 1.
  void Context::insert_hook(std::vector<Sass_Import_Handler*>& hooks, Sass_Import_Handler* hook)
  {
    auto at = std::find_if(hooks.begin(), hooks.end(),
                           [hook](const Sass_Import_Handler* other) { return hook_priority_greater(hook, other); });
    hooks.insert(at, hook);
  }

  // The steps depend on each other: the output path derives from the input path, the plug-in
  // directories must be complete before they are loaded, and the map's file entry needs both the
  // output and the map path.
  Context::Context(Sass_Compile_Context& compile_context)
    : current_dir(current_directory()),
      options(&compile_context),
      header_import_count(0),
      emit_options(emit_options_of(compile_context.options)),
      output_writer(&emit_options),
      compilation(nullptr)
  {
    const Sass_Compile_Options& opts = compile_context.options;
    indent_text = opts.indent ? opts.indent : "  ";
    linefeed_text = opts.linefeed ? opts.linefeed : "\n";
    input_file = normalize_path(input_path_or_stdin(opts.input_path));
    output_file = normalize_path(default_output_path(text_or_empty(opts.output_path), input_file));
    source_map_path = normalize_path(text_or_empty(opts.source_map_file));
    source_map_root_url = normalize_path(text_or_empty(opts.source_map_root));

    // The single option string comes before the linked list, so its directories are searched first
    // by File_Context::parse.
    add_include_dirs(opts.include_path);
    for (const Sass_Path_List* node = opts.include_paths; node; node = node->next) add_include_dirs(node->path);
    add_plugin_dirs(opts.plugin_path);
    for (const Sass_Path_List* node = opts.plugin_paths; node; node = node->next) add_plugin_dirs(node->path);
    for (const std::string& dir : plugin_dirs) plugin_loader.load_directory(dir);
    // Plug-in hooks go in ahead of the options' own, which are merged later.
    for (Sass_Import_Handler* header : plugin_loader.headers) insert_hook(header_hooks, header);
    for (Sass_Import_Handler* importer : plugin_loader.importers) insert_hook(importer_hooks, importer);
    host_functions.insert(host_functions.end(), plugin_loader.host_functions.begin(),
                          plugin_loader.host_functions.end());

    // The map names the output relative to itself, not to the working directory.
    output_writer.source_map().file = relative_path(output_file, source_map_path, current_dir);
    // Only a map file or an embedded map reads the mappings.
    output_writer.source_map().recording = !source_map_path.empty() || opts.source_map_embed;
  }

  Context::~Context()
  {
    // Selectors, sheets and kept nodes go before any text is freed, because the spans given to the
    // parser were made over the source texts and the paths in owned_texts.
    drop_schema_selectors();
    parsed_sheets.clear();
    kept_nodes.clear();
    // parse() leaves the entry's own record on the stack, and a parse that throws leaves the
    // record register_source pushed. Their texts are freed once, with the loaded sources below.
    for (Sass_Import_Record* record : import_entry_stack) free_stack_record(record);
    import_entry_stack.clear();
    for (Loaded_Source& source : loaded_sources) {
      std::free(source.source_text);
      std::free(source.source_map_text);
    }
    loaded_sources.clear();
    for (char* text : owned_texts) std::free(text);
    owned_texts.clear();
  }

  // Reads the options at each call, so a change the host makes later shows here, while
  // emit_options was filled at construction.
  Print_Options Context::print_options() const
  {
    return Print_Options(output_style_of(options->options.output_style), options->options.precision,
                         options->options.in_selector);
  }

  void Context::add_include_dirs(const char* paths) { append_dirs(include_dirs, paths); }

  void Context::add_plugin_dirs(const char* paths) { append_dirs(plugin_dirs, paths); }

  Selector_List_Obj Context::schema_selector(const Selector_Schema* schema, const std::string& text) const
  {
    if (schema_selectors.empty()) return Selector_List_Obj();
    auto found = schema_selectors.find(Node_Text<Selector_Schema>{ schema, text });
    if (found == schema_selectors.end()) return Selector_List_Obj();
    const Schema_Selector& entry = found->second;
    // The key holds only the schema and its text, so a selector kept under another media block is
    // treated as a miss.
    if (entry.media_block != schema->media_block()) return Selector_List_Obj();
    return entry.selector;
  }

  void Context::keep_schema_selector(Selector_Schema* schema, const std::string& text,
                                     const Selector_List_Obj& selector)
  {
    // Enough for every interpolated selector of a large framework; a loop
    // that makes a new text each time would only fill memory.
    constexpr size_t most_kept = 4096;
    if (!sheet_imported_again || !selector || schema_selectors.size() >= most_kept) return;
    if (schema_selectors.empty()) schema_selectors.reserve(1024);
    // emplace leaves an existing entry alone: when the same schema and text come back under
    // another media block, the first selector stays.
    schema_selectors.emplace(Node_Text<Selector_Schema>{ schema, text }, Schema_Selector{ schema, schema->media_block(), selector });
  }

  void Context::drop_schema_selectors() { schema_selectors.clear(); }

  char* Context::keep_text(const std::string& text)
  {
    // The slot is made before the copy, so a push_back that throws cannot leak the text; a null
    // slot does no harm, as free accepts null.
    owned_texts.push_back(nullptr);
    owned_texts.back() = heap_copy_of_string(text.c_str());
    return owned_texts.back();
  }

  // Runs after the new entry has been pushed, so back() is the file about to be parsed. It returns
  // quietly or throws, and the caller must not parse after a throw.
  void Context::check_import_loop(const Source_Span& span)
  {
    // Paths that differ only by "seg/.." name one file, and links can make
    // endlessly many names for it: the check folds the paths, and the nesting
    // of imports is bounded.
    size_t count = import_entry_stack.size();
    if (count > max_import_depth) throw Exception::NestingLimitError(span, backtraces);
    // The direct importer and the new entry itself are never compared.
    if (count == 2) return;
    std::string added = fold_path_segments(import_entry_stack.back()->absolute_path);
    // parse() and register_source each push a record for the entry file, so an entry importing
    // itself makes three records, and record 0 matches record 2.
    for (size_t i = 0; i + 2 < count; ++i) {
      if (fold_path_segments(import_entry_stack[i]->absolute_path) != added) continue;
      std::string message = "An @import loop has been found:";
      // Starts at 1 because record 0 repeats the entry. The highest index read is i + 2, which the
      // outer condition keeps below count.
      for (size_t n = 1; n <= i + 1; ++n) {
        message += "\n    " + relative_path(import_entry_stack[n]->absolute_path, current_dir, current_dir) +
                   " imports " + relative_path(import_entry_stack[n + 1]->absolute_path, current_dir, current_dir);
      }
      throw Exception::InvalidSyntax(span, backtraces, message);
    }
  }

  // Registers a source, parses it and returns its key in parsed_sheets. The same index addresses
  // loaded_sources, registered_paths and source_map_links and is stored in the span, so the three
  // lists must grow together.
  std::string Context::register_source(const Resolved_Include& include, const Loaded_Source& source)
  {
    size_t index = loaded_sources.size();
    // Must come before the path joins registered_paths, or every path would look taken by itself.
    std::string key = sheet_key(include.resolved_path, source, index);
    output_writer.source_map().sources.push_back(index);
    loaded_sources.push_back(source);
    registered_paths.push_back(include.resolved_path);
    // Only a source map reads the links.
    bool mapped = !source_map_path.empty() || options->options.source_map_embed;
    source_map_links.push_back(mapped ? relative_path(include.resolved_path, source_map_path, current_dir)
                                      : std::string());

    import_entry_stack.push_back(nullptr);
    import_entry_stack.back() = new_stack_record(include.import_path, include.resolved_path, source);
    // The span gets a copy of the path that lives as long as the context, since the include
    // belongs to the caller.
    Source_Span span(keep_text(include.resolved_path), source.source_text, index);
    check_import_loop(span);

    Parser parser = Parser::for_text(source.source_text, this, backtraces, span, nullptr, source.length);
    // Nesting continues from the place of the import, so limits on depth count across files and
    // not afresh in each one.
    parser.nesting_depth = open_import_nesting.depth;
    parser.body_depth = open_import_nesting.body_depth;
    // While the parser runs the record serves for its paths only; the texts stay with
    // loaded_sources.
    import_entry_stack.back()->source_text = nullptr;
    import_entry_stack.back()->source_map_text = nullptr;
    Block_Obj root = parser.parse_stylesheet();

    free_stack_record(import_entry_stack.back());
    import_entry_stack.pop_back();
    // When sheet_key answered the key of an identical sheet, emplace changes nothing: the earlier
    // parse stays and this root is dropped.
    parsed_sheets.emplace(key, Parsed_Sheet{ source, root, parser.plain_statements });
    return key;
  }

  std::string Context::sheet_key(const std::string& path, const Loaded_Source& source, size_t index) const
  {
    auto taken = [this](const std::string& key) {
      // A sheet enters parsed_sheets only after its parse, so the registered paths are needed to
      // see those still being parsed.
      return parsed_sheets.count(key) ||
             std::find(registered_paths.begin(), registered_paths.end(), key) != registered_paths.end();
    };
    if (!taken(path)) return path;
    // A file read again holds what it held: the parse it had stands.
    auto sheet = parsed_sheets.find(path);
    if (sheet != parsed_sheets.end() && sheet->second.source.source_text && source.source_text &&
        std::strcmp(sheet->second.source.source_text, source.source_text) == 0) {
      return path;
    }
    // The index is unique to this registration, so no other key derives to it.
    std::string key = path;
    // With index 3, "a.scss" becomes "a.scss:3", and "a.scss:3:3" should that name be taken by a
    // real path.
    do key += ":" + std::to_string(index);
    while (taken(key));
    return key;
  }

  std::string Context::register_source_traced(const Resolved_Include& include, const Loaded_Source& source,
                                              const Source_Span& span)
  {
    // Pushed before the guard exists, so a failing push pops nothing; afterwards the guard removes
    // the trace on return and on a throw alike.
    backtraces.push_back(Backtrace(span));
    struct Pop_Trace {
      Backtraces& traces;
      ~Pop_Trace() { traces.pop_back(); }
    } pop{ backtraces };
    return register_source(include, source);
  }

  // Expects the entry first and the header imports right after it. For main, h, b, a, b with one
  // header, skipping the first gives a, b; otherwise main stays in front: main, a, b.
  std::vector<std::string> Context::list_included_files(bool skip_first, size_t header_count) const
  {
    std::vector<std::string> files = registered_paths;
    if (files.empty()) return files;
    if (skip_first) {
      // The bound covers a compile that stopped before all headers were registered.
      files.erase(files.begin(), files.begin() + std::min(files.size(), header_count + 1));
    }
    else {
      files.erase(files.begin() + 1, files.begin() + std::min(files.size(), header_count + 1));
    }
    // Sorted before collapsing, so a file registered twice appears once.
    auto sorted_from = skip_first || files.empty() ? files.begin() : files.begin() + 1;
    std::sort(sorted_from, files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
  }

  File_Context::File_Context(Sass_File_Compile_Context& compile_context) : Context(compile_context.context) {}

  File_Context::~File_Context() {}

  // Tries the working directory first, then the include directories in order; the first file that
  // loads becomes the entry.
  void File_Context::parse()
  {
    if (input_file.empty()) return;
    std::string absolute = absolute_path(input_file, current_dir, current_dir);
    size_t length = 0;
    char* text = load_file_text(absolute, &length);
    for (size_t i = 0; !text && i < include_dirs.size(); ++i) {
      absolute = absolute_path(input_file, include_dirs[i], current_dir);
      text = load_file_text(absolute, &length);
    }
    if (!text) throw std::runtime_error("File to read not found or unreadable: " + input_file);

    entry_file = absolute;
    Loaded_Source source{ text, nullptr, length };
    import_entry_stack.push_back(nullptr);
    import_entry_stack.back() = new_stack_record(input_file, entry_file, source);
    // Registered under entry_file, the key by which compile() looks up the root.
    register_source(Resolved_Include(Import_Request(input_file, "."), entry_file), source);
  }

  Data_Context::Data_Context(Sass_Data_Compile_Context& compile_context)
    : Context(compile_context.context),
      source_text(compile_context.source_text),
      source_map_text(compile_context.source_map_text)
  {
    // The context takes over both texts, and clearing the host's pointers keeps them from being
    // freed twice.
    compile_context.source_text = nullptr;
    compile_context.source_map_text = nullptr;
  }

  Data_Context::~Data_Context()
  {
    // Still set only if parse() did not hand the texts to a loaded source; otherwise both are null
    // and nothing is freed.
    std::free(source_text);
    std::free(source_map_text);
  }

  void Data_Context::parse()
  {
    // With no text nothing is registered, and compile() then answers an empty block handle.
    if (!source_text) return;
    if (options->options.indented_syntax) {
      char* converted = indented_to_scss(source_text);
      std::free(source_text);
      source_text = converted;
    }
    // The path stays as given, not made absolute, and serves as both the resolved path and the
    // sheet key, so that compile() finds it.
    entry_file = input_file;

    Loaded_Source source{ source_text, source_map_text, SIZE_MAX };
    import_entry_stack.push_back(nullptr);
    import_entry_stack.back() = new_stack_record(entry_file, absolute_path(entry_file, ".", current_dir), source);
    // From here on the loaded source owns both texts.
    source_text = nullptr;
    source_map_text = nullptr;
    register_source(Resolved_Include(Import_Request(input_file, "."), input_file), source);
  }

}
