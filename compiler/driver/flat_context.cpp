// Compile contexts, their options and the compile steps of the flat
// interface. No exception leaves these functions: every failure becomes the
// context's error fields.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ast/ast.hpp"
#include "context/context.hpp"
#include "driver/compile_driver.hpp"
#include "driver/error_report.hpp"
#include "driver/flat_context.hpp"
#include "platform/platform.hpp"

namespace {

  // Marks a line or column as unknown. A fresh context without an error, one reset for a new run
  // and a null context all report this value through the position accessors.
  constexpr uint32_t unset_position = UINT32_MAX;
  const char default_indent[] = "  ";
  const char default_linefeed[] = "\n";

  // Expects a struct that calloc has zeroed, so error_status starts at 0 and the owned pointers
  // start null. It must run before anything records an error, because it overwrites the error
  // positions.
  void init_compile_context(Sass_Compile_Context& c, Sass_Compile_Context_Kind kind)
  {
    c.options.precision = 5;
    // Both defaults are static constants stored without a copy, so indent and linefeed must not be
    // freed; clear_compile_options leaves them alone.
    c.options.indent = default_indent;
    c.options.linefeed = default_linefeed;
    c.kind = kind;
    c.error_line = unset_position;
    c.error_column = unset_position;
  }

  // The field must hold null or malloc memory, since its old value goes to std::free. The caller
  // keeps ownership of its own text.
  void replace_copy(char*& field, const char* text)
  {
    // Copy before freeing: the new text may be the old one.
    char* copy = heap_copy_of_string(text);
    std::free(field);
    field = copy;
  }

  // Reads next before the node that holds it is freed. The list is a reference to the owner's
  // pointer, which is null when the loop ends, so a second call does nothing.
  void free_path_list(Sass_Path_List*& list)
  {
    while (list) {
      Sass_Path_List* next = list->next;
      std::free(list->path);
      std::free(list);
      list = next;
    }
  }

  // Adds at the end, so paths keep the order in which they were added. A null path is ignored,
  // while an empty string still becomes an entry.
  void append_path_entry(Sass_Path_List*& list, const char* path)
  {
    if (!path) return;
    Sass_Path_List* node = static_cast<Sass_Path_List*>(std::calloc(1, sizeof(Sass_Path_List)));
    // The next line writes through node unchecked, so out_of_memory must not return.
    if (!node) Sass::Platform::out_of_memory();
    node->path = heap_copy_of_string(path);
    // Points at the link to fill, not at a node: the list head when the list is empty, otherwise
    // the next field of the last node. An empty list therefore needs no case of its own, and the
    // null next left by calloc ends the list.
    Sass_Path_List** tail = &list;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
  }

  // The array must end with a null entry, or the loop runs past it, and both the array and its
  // handlers must come from malloc or calloc. Resetting the owner's pointer lets the options be
  // cleared twice.
  void free_handlers(Sass_Import_Handler**& handlers)
  {
    if (!handlers) return;
    for (Sass_Import_Handler** it = handlers; *it; ++it) std::free(*it);
    std::free(handlers);
    handlers = nullptr;
  }

  void free_host_functions(Sass_Host_Function**& functions)
  {
    if (!functions) return;
    for (Sass_Host_Function** it = functions; *it; ++it) {
      // The signature is reached through the record, so it has to go first.
      std::free((*it)->signature);
      std::free(*it);
    }
    std::free(functions);
    functions = nullptr;
  }

  void free_text(char*& text)
  {
    std::free(text);
    text = nullptr;
  }

  // Throws only to catch at once: record_compile_error reads the exception being handled, so a
  // plain message has to become one before it can be stored.
  int32_t record_runtime_error(Sass_Compile_Context& c, const char* message)
  {
    try {
      throw std::runtime_error(message);
    }
    catch (...) {
      return Sass::record_compile_error(c);
    }
  }

  // Builds the null-terminated array that free_included_files walks: two files take three slots,
  // the last left null by calloc. It reports failure by throwing, which parse_compile_root turns
  // into a recorded error.
  char** copy_included_files(const std::vector<std::string>& files)
  {
    char** array = static_cast<char**>(std::calloc(files.size() + 1, sizeof(char*)));
    if (!array) throw std::bad_alloc();
    for (size_t i = 0; i < files.size(); ++i) {
      array[i] = static_cast<char*>(std::malloc(files[i].size() + 1));
      if (!array[i]) {
        // The entries before i are the ones allocated so far. They are freed here because the
        // caller gets no pointer to the unfinished array.
        for (size_t j = 0; j < i; ++j) std::free(array[j]);
        std::free(array);
        throw std::bad_alloc();
      }
      std::memcpy(array[i], files[i].c_str(), files[i].size() + 1);
    }
    return array;
  }

  void free_included_files(char**& files)
  {
    if (!files) return;
    for (char** it = files; *it; ++it) std::free(*it);
    std::free(files);
    files = nullptr;
  }

  // Builds the Context for the run; null (with the error recorded) when that fails.
  Sass::Context* make_context(Sass_Compile_Context& c)
  {
    try {
      if (c.kind == SASS_CONTEXT_DATA) {
        // The argument is the base embedded in a larger struct. Casting back to that struct holds
        // only while the base is its first member and kind names the struct that was really
        // allocated.
        return new Sass::Data_Context(reinterpret_cast<Sass_Data_Compile_Context&>(c));
      }
      return new Sass::File_Context(reinterpret_cast<Sass_File_Compile_Context&>(c));
    }
    catch (...) {
      Sass::record_compile_error(c);
      return nullptr;
    }
  }

  // A compilation without a compile context has no status to repeat, so it answers 1, a failure.
  int32_t recorded_status(const Sass_Compilation* compilation)
  {
    return compilation->context ? compilation->context->error_status : 1;
  }

  // Accepts a null compilation and still deletes the context, which run_compilation relies on when
  // preparation fails. The root is dropped first, while the context exists; left to the last
  // delete, the tree would be released after its context was gone.
  void release_compilation(Sass_Compilation* compilation, Sass::Context* context)
  {
    if (compilation) compilation->root = Sass::Block_Obj();
    delete context;
    delete compilation;
  }

}

namespace Sass {

  // Registers the functions and hooks from the options, clears old errors and links the new record
  // to both contexts. When it returns null, the Context still belongs to the caller:
  // new_compilation deletes it directly, run_compilation through release_compilation.
  Sass_Compilation* prepare_compilation(Sass_Compile_Context* c, Context* context)
  {
    if (!c || !context) return nullptr;
    Sass_Compile_Options& options = c->options;
    try {
      if (options.host_functions) {
        for (Sass_Host_Function** it = options.host_functions; *it; ++it) context->host_functions.push_back(*it);
      }
      if (options.headers) {
        for (Sass_Import_Handler** it = options.headers; *it; ++it) Context::insert_hook(context->header_hooks, *it);
      }
      if (options.importers) {
        for (Sass_Import_Handler** it = options.importers; *it; ++it) {
          Context::insert_hook(context->importer_hooks, *it);
        }
      }
    }
    catch (...) {
      record_compile_error(*c);
      return nullptr;
    }

    // Reached only after registration succeeded, so an error recorded above is not wiped.
    // free_text also nulls the fields, which keeps the accessors from handing out freed text.
    c->error_status = 0;
    free_text(c->error_json);
    free_text(c->error_message);
    free_text(c->error_text);
    free_text(c->error_file);
    free_text(c->error_source);
    c->error_line = unset_position;
    c->error_column = unset_position;

    Sass_Compilation* compilation = new (std::nothrow) Sass_Compilation();
    if (!compilation) {
      Platform::write_error_stream("Error allocating memory for context\n");
      // A run without its record must not look like a success.
      try {
        throw std::bad_alloc();
      }
      catch (...) {
        record_compile_error(*c);
      }
      return nullptr;
    }
    compilation->state = SASS_COMPILATION_CREATED;
    compilation->context = c;
    compilation->cpp_context = context;
    context->compilation = compilation;
    return compilation;
  }

  // Returns null both when something threw and when compile gave no root; error_status tells the
  // two apart. The compilation and both of its contexts must be set, which compilation_parse_step
  // checks beforehand.
  Block_Obj parse_compile_root(Sass_Compilation* compilation)
  {
    Sass_Compile_Context& c = *compilation->context;
    Context& context = *compilation->cpp_context;
    // Declared outside the try block, so it is still alive while the handler records an error.
    Span_Origins::Scope origins(context.span_origins);
    try {
      context.compilation = compilation;
      // The state moves before the work, not after it. If parsing throws, the compilation already
      // counts as parsed, and another parse step returns the recorded error instead of parsing
      // again with the same Context.
      compilation->state = SASS_COMPILATION_PARSED;
      context.parse();
      Block_Obj root = compile(context);
      if (!root) return root;
      std::vector<std::string> files =
        context.list_included_files(c.kind == SASS_CONTEXT_DATA, context.header_import_count);
      // Freeing also nulls the field, so if the copy below throws, the context holds null and not
      // a pointer to freed memory.
      free_included_files(c.included_files);
      c.included_files = copy_included_files(files);
      return root;
    }
    catch (...) {
      record_compile_error(c);
      return Block_Obj();
    }
  }

  // Takes over the Context and deletes it whatever the outcome. The steps need no checks between
  // them: both answer 1 for a null compilation, and the execute step renders nothing once an error
  // is recorded. The result is read from c at the end, so c must be valid.
  int32_t run_compilation(Sass_Compile_Context* c, Context* context)
  {
    Sass_Compilation* compilation = prepare_compilation(c, context);
    compilation_parse_step(compilation);
    compilation_execute_step(compilation);
    release_compilation(compilation, context);
    return c->error_status;
  }

}

extern "C" {

// Returns null only when the allocation fails. A null or empty path still yields a context, with
// the error recorded in it, so the caller can read the message and must delete the context as
// usual.
Sass_File_Compile_Context* new_file_compile_context(const char* input_path)
{
  Sass_File_Compile_Context* context =
    static_cast<Sass_File_Compile_Context*>(std::calloc(1, sizeof(Sass_File_Compile_Context)));
  if (!context) {
    Sass::Platform::write_error_stream("Error allocating memory for file context\n");
    return nullptr;
  }
  init_compile_context(context->context, SASS_CONTEXT_FILE);
  if (!input_path) record_runtime_error(context->context, "File context created without an input path");
  else if (!*input_path) record_runtime_error(context->context, "File context created with empty input path");
  else assign_input_path(&context->context.options, input_path);
  return context;
}

// Takes ownership of source_text, which must come from malloc. The text is kept until the context
// is deleted, or freed here when it is empty or the context cannot be allocated, so the caller
// must not free it after the call.
Sass_Data_Compile_Context* new_data_compile_context(char* source_text)
{
  Sass_Data_Compile_Context* context =
    static_cast<Sass_Data_Compile_Context*>(std::calloc(1, sizeof(Sass_Data_Compile_Context)));
  if (!context) {
    std::free(source_text);
    Sass::Platform::write_error_stream("Error allocating memory for data context\n");
    return nullptr;
  }
  init_compile_context(context->context, SASS_CONTEXT_DATA);
  if (!source_text) {
    record_runtime_error(context->context, "Data context created without a source string");
  }
  else if (!*source_text) {
    // The field stays null from calloc, so deleting the context later does not free this text
    // again.
    std::free(source_text);
    record_runtime_error(context->context, "Data context created with empty source string");
  }
  else {
    context->source_text = source_text;
  }
  return context;
}

void delete_file_compile_context(Sass_File_Compile_Context* context)
{
  if (!context) return;
  clear_compile_context(&context->context);
  std::free(context);
}

// The source map text freed here is the data struct's own field; the base has another of the same
// name, which clear_compile_context frees.
void delete_data_compile_context(Sass_Data_Compile_Context* context)
{
  if (!context) return;
  free_text(context->source_text);
  free_text(context->source_map_text);
  clear_compile_context(&context->context);
  std::free(context);
}

// Frees what the context owns but not the struct itself, which is left to the delete functions.
// Pointers become null, while the error status, the positions and the plain option values stay as
// they were.
void clear_compile_context(Sass_Compile_Context* c)
{
  if (!c) return;
  free_text(c->output_text);
  free_text(c->source_map_text);
  free_text(c->error_text);
  free_text(c->error_message);
  free_text(c->error_json);
  free_text(c->error_file);
  free_text(c->error_source);
  free_included_files(c->included_files);
  clear_compile_options(&c->options);
}

void clear_compile_options(Sass_Compile_Options* options)
{
  if (!options) return;
  free_host_functions(options->host_functions);
  free_handlers(options->importers);
  free_handlers(options->headers);
  free_path_list(options->include_paths);
  free_path_list(options->plugin_paths);
  free_text(options->input_path);
  free_text(options->output_path);
  free_text(options->plugin_path);
  free_text(options->include_path);
  free_text(options->source_map_file);
  free_text(options->source_map_root);
}

// The result points into the given struct, so it must not be freed by itself and ends with that
// struct. The same goes for the data variant and for compile_context_options.
Sass_Compile_Context* file_compile_context_base(Sass_File_Compile_Context* context)
{
  return context ? &context->context : nullptr;
}

Sass_Compile_Context* data_compile_context_base(Sass_Data_Compile_Context* context)
{
  return context ? &context->context : nullptr;
}

Sass_Compile_Options* compile_context_options(Sass_Compile_Context* context)
{
  return context ? &context->options : nullptr;
}

// A number outside the enum's range becomes the nested style. The test relies on SASS_STYLE_NESTED
// being the lowest value and SASS_STYLE_TO_SASS the highest, so a style added outside them would
// be turned into nested.
void assign_output_style(Sass_Compile_Options* options, Sass_Output_Style style)
{
  if (!options) return;
  options->output_style = style >= SASS_STYLE_NESTED && style <= SASS_STYLE_TO_SASS ? style : SASS_STYLE_NESTED;
}

void assign_precision(Sass_Compile_Options* options, int32_t precision)
{
  if (options) options->precision = precision;
}

void assign_source_comments(Sass_Compile_Options* options, bool flag)
{
  if (options) options->source_comments = flag;
}

void assign_source_map_embed(Sass_Compile_Options* options, bool flag)
{
  if (options) options->source_map_embed = flag;
}

void assign_source_map_contents(Sass_Compile_Options* options, bool flag)
{
  if (options) options->source_map_contents = flag;
}

void assign_source_map_file_urls(Sass_Compile_Options* options, bool flag)
{
  if (options) options->source_map_file_urls = flag;
}

void assign_omit_source_map_url(Sass_Compile_Options* options, bool flag)
{
  if (options) options->omit_source_map_url = flag;
}

void assign_indented_syntax(Sass_Compile_Options* options, bool flag)
{
  if (options) options->indented_syntax = flag;
}

// Keeps the pointer without copying, unlike the path setters. The text must stay valid as long as
// these options are used, and its owner remains the caller.
void assign_indent_text(Sass_Compile_Options* options, const char* indent)
{
  if (options) options->indent = indent;
}

// Borrowed in the same way as the indent text.
void assign_linefeed_text(Sass_Compile_Options* options, const char* linefeed)
{
  if (options) options->linefeed = linefeed;
}

void assign_input_path(Sass_Compile_Options* options, const char* path)
{
  if (options) replace_copy(options->input_path, path);
}

void assign_output_path(Sass_Compile_Options* options, const char* path)
{
  if (options) replace_copy(options->output_path, path);
}

void assign_include_path(Sass_Compile_Options* options, const char* path)
{
  if (options) replace_copy(options->include_path, path);
}

void assign_plugin_path(Sass_Compile_Options* options, const char* path)
{
  if (options) replace_copy(options->plugin_path, path);
}

void assign_source_map_file(Sass_Compile_Options* options, const char* path)
{
  if (options) replace_copy(options->source_map_file, path);
}

void assign_source_map_root(Sass_Compile_Options* options, const char* path)
{
  if (options) replace_copy(options->source_map_root, path);
}

// Adds to a list kept apart from the single include_path string; setting one leaves the other
// unchanged.
void add_include_path_entry(Sass_Compile_Options* options, const char* path)
{
  if (options) append_path_entry(options->include_paths, path);
}

void add_plugin_path_entry(Sass_Compile_Options* options, const char* path)
{
  if (options) append_path_entry(options->plugin_paths, path);
}

// Takes ownership of a null-terminated array and its handlers, and frees the previous ones.
// Without the equality test, passing the current array would free it and then store it again. Null
// removes the current importers.
void assign_importers(Sass_Compile_Options* options, Sass_Import_Handler** importers)
{
  if (!options || options->importers == importers) return;
  free_handlers(options->importers);
  options->importers = importers;
}

void assign_headers(Sass_Compile_Options* options, Sass_Import_Handler** headers)
{
  if (!options || options->headers == headers) return;
  free_handlers(options->headers);
  options->headers = headers;
}

// Ownership covers the signature strings too, so these must also come from malloc.
void assign_host_functions(Sass_Compile_Options* options, Sass_Host_Function** functions)
{
  if (!options || options->host_functions == functions) return;
  free_host_functions(options->host_functions);
  options->host_functions = functions;
}

// The text stays the context's property; a caller that needs it after the context is cleared or
// deleted must copy it.
const char* compile_context_output_text(const Sass_Compile_Context* c) { return c ? c->output_text : nullptr; }

const char* compile_context_source_map_text(const Sass_Compile_Context* c)
{
  return c ? c->source_map_text : nullptr;
}

// A null context reads as 0, the same as a context without an error, whereas the run functions
// answer 1 for null.
int32_t compile_context_error_status(const Sass_Compile_Context* c) { return c ? c->error_status : 0; }

// The error strings are freed when prepare_compilation starts a run on the same context, so a
// pointer from here must not be kept across that call.
const char* compile_context_error_json(const Sass_Compile_Context* c) { return c ? c->error_json : nullptr; }

const char* compile_context_error_message(const Sass_Compile_Context* c) { return c ? c->error_message : nullptr; }

const char* compile_context_error_text(const Sass_Compile_Context* c) { return c ? c->error_text : nullptr; }

const char* compile_context_error_file(const Sass_Compile_Context* c) { return c ? c->error_file : nullptr; }

uint32_t compile_context_error_line(const Sass_Compile_Context* c) { return c ? c->error_line : unset_position; }

uint32_t compile_context_error_column(const Sass_Compile_Context* c)
{
  return c ? c->error_column : unset_position;
}

const char* compile_context_error_source(const Sass_Compile_Context* c) { return c ? c->error_source : nullptr; }

// The array ends with a null entry and belongs to the context. It is freed and rebuilt when a
// later parse gets as far as listing its files.
char** compile_context_included_files(const Sass_Compile_Context* c) { return c ? c->included_files : nullptr; }

// A status already recorded ends the call at once, which is how an unusable path given at creation
// is reported. The path is tested again because assign_input_path can change it afterwards.
int32_t run_file_compilation(Sass_File_Compile_Context* context)
{
  if (!context) return 1;
  Sass_Compile_Context& c = context->context;
  if (c.error_status) return c.error_status;
  // The bitwise or keeps the result nonzero even if the recorded status were 0, so a refused run
  // cannot look like a success.
  if (!c.options.input_path) return record_runtime_error(c, "File context has no input path") | 1;
  if (!*c.options.input_path) return record_runtime_error(c, "File context has empty input path") | 1;
  Sass::Context* cpp_context = make_context(c);
  if (!cpp_context) return c.error_status;
  return Sass::run_compilation(&c, cpp_context);
}

int32_t run_data_compilation(Sass_Data_Compile_Context* context)
{
  if (!context) return 1;
  Sass_Compile_Context& c = context->context;
  if (c.error_status) return c.error_status;
  // This test covers empty text as well, because new_data_compile_context does not store an empty
  // string.
  if (!context->source_text) return record_runtime_error(c, "Data context has no source string") | 1;
  Sass::Context* cpp_context = make_context(c);
  if (!cpp_context) return c.error_status;
  return Sass::run_compilation(&c, cpp_context);
}

// Serves callers that run the steps themselves: create, parse, execute, then delete_compilation.
// The compilation points to c without owning it, so c must outlive it. On null, the reason is in
// c's error fields, provided c itself is not null.
Sass_Compilation* new_compilation(Sass_Compile_Context* c)
{
  if (!c || c->error_status) return nullptr;
  if (c->kind == SASS_CONTEXT_DATA && !reinterpret_cast<Sass_Data_Compile_Context*>(c)->source_text) {
    record_runtime_error(*c, "Data context has no source string");
    return nullptr;
  }
  if (c->kind == SASS_CONTEXT_FILE && (!c->options.input_path || !*c->options.input_path)) {
    record_runtime_error(*c, c->options.input_path ? "File context has empty input path"
                                                   : "File context has no input path");
    return nullptr;
  }
  Sass::Context* context = make_context(*c);
  if (!context) return nullptr;
  Sass_Compilation* compilation = Sass::prepare_compilation(c, context);
  // The Context passes to the compilation only on success, so a failure has to delete it here.
  if (!compilation) delete context;
  return compilation;
}

// Answers 1 when something needed is absent and -1 when called out of order, for example after the
// execute step. An error already in the context is returned without moving the state.
int32_t compilation_parse_step(Sass_Compilation* compilation)
{
  if (!compilation) return 1;
  // A step run again answers as it did, failure included.
  if (compilation->state == SASS_COMPILATION_PARSED) return recorded_status(compilation);
  if (compilation->state != SASS_COMPILATION_CREATED) return -1;
  if (!compilation->context || !compilation->cpp_context) return 1;
  if (compilation->context->error_status) return compilation->context->error_status;
  compilation->root = Sass::parse_compile_root(compilation);
  // A failed parse reports its status, not success.
  return compilation->context->error_status;
}

// Before the parse step this answers -1. After a failed parse it returns the recorded status and
// leaves the state as parsed.
int32_t compilation_execute_step(Sass_Compilation* compilation)
{
  if (!compilation) return 1;
  if (compilation->state == SASS_COMPILATION_EXECUTED) return recorded_status(compilation);
  if (compilation->state != SASS_COMPILATION_PARSED) return -1;
  Sass_Compile_Context* c = compilation->context;
  if (!c || !compilation->cpp_context) return 1;
  if (c->error_status) return c->error_status;
  if (!compilation->root) return 1;
  // Set before rendering because the root is moved out below. A second call then repeats the
  // status and does not try to render a tree that is gone.
  compilation->state = SASS_COMPILATION_EXECUTED;
  Sass::Span_Origins::Scope origins(compilation->cpp_context->span_origins);
  try {
    // Nothing reads the tree once it is written.
    c->output_text = Sass::render(*compilation->cpp_context, std::move(compilation->root));
    c->source_map_text = Sass::render_source_map(*compilation->cpp_context);
    return 0;
  }
  catch (...) {
    return Sass::record_compile_error(*c);
  }
}

// Deletes the tree and the Context but not the compile context, so output and errors can still be
// read from that one.
void delete_compilation(Sass_Compilation* compilation)
{
  if (!compilation) return;
  release_compilation(compilation, compilation->cpp_context);
}

// Null also answers "created", so the result does not prove that a compilation exists.
Sass_Compilation_State compilation_state(const Sass_Compilation* compilation)
{
  return compilation ? compilation->state : SASS_COMPILATION_CREATED;
}

Sass_Compile_Context* compilation_compile_context(Sass_Compilation* compilation)
{
  return compilation ? compilation->context : nullptr;
}

// The emptiness test is needed because back() on an empty container is undefined.
Sass_Import_Record* compilation_last_import(Sass_Compilation* compilation)
{
  if (!compilation || !compilation->cpp_context || compilation->cpp_context->import_entry_stack.empty()) {
    return nullptr;
  }
  return compilation->cpp_context->import_entry_stack.back();
}

}
