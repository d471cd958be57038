#ifndef VELMORA_CONTEXT_CONTEXT_HPP
#define VELMORA_CONTEXT_CONTEXT_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/ast_fwd.hpp"
#include "ast/extension_map.hpp"
#include "ast/node.hpp"
#include "base/backtrace.hpp"
#include "base/position.hpp"
#include "base/utilities.hpp"
#include "context/plugins.hpp"
#include "output/emitter.hpp"
#include "output/output.hpp"
#include "output/source_map.hpp"
#include "parser/import_resolver.hpp"
#include "velmora.h"

namespace Sass {

  class Context;
  class Environment;

  // A source text registered in a compile, with its optional source map;
  // both are heap texts owned by the Context once registered. A text read
  // from a file carries its length, so a NUL byte inside it is an error
  // rather than its end; texts handed in as C strings have SIZE_MAX.
  struct Loaded_Source {
    char* source_text;
    char* source_map_text;
    size_t length;
  };

  struct Parsed_Sheet {
    Loaded_Source source;
    Block_Obj root;
    // Made only of statements the nesting check cannot reject.
    bool plain_statements = false;
  };

  // The selector parsed from that text; the schema is held so that no
  // other node takes its address.
  struct Schema_Selector {
    Selector_Schema_Obj schema;
    Media_Block* media_block;
    Selector_List_Obj selector;
  };

  // A message override counts as a function call.
  enum class Call_Frame_Kind : int32_t { MIXIN = 0, FUNCTION = 1, HOST_FUNCTION = 2 };

  // One mixin include, function call, host-function call or message override
  // in progress.
  struct Sass_Call_Frame {
    const char* name;
    const char* path;
    uint32_t line;
    uint32_t column;
    Call_Frame_Kind kind;
    Environment* environment;
  };

}

// The record of one run, handed to importers and host functions.
struct Sass_Compilation {
  Sass_Compilation_State state;
  Sass_Compile_Context* context;
  Sass::Context* cpp_context;
  Sass::Block_Obj root;
};

namespace Sass {

  // The object of one compile run: it owns everything the run builds.
  class Context : public Import_Resolver {
  public:
    explicit Context(Sass_Compile_Context& compile_context);
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The entries of this compile's span origins. Declared first, so given
    // back last, once every node the members hold is gone. The compile's
    // steps work in its scope.
    Span_Origins::Lease span_origins;

    // Registers and parses the entry stylesheet, if there is one. The compile
    // driver (driver/compile_driver.hpp) runs the passes and the writer.
    virtual void parse() = 0;

    // Registers a source under the include's absolute path, checks the import
    // stack for a loop and parses it. The answer is the key of the parsed
    // sheet: the path, unless a different source was registered under it
    // before (the entry, or an importer's earlier answer), which is never
    // hidden.
    std::string register_source(const Resolved_Include& include, const Loaded_Source& source);
    std::string register_source_traced(const Resolved_Include& include, const Loaded_Source& source,
                                       const Source_Span& span);

    std::vector<std::string> list_included_files(bool skip_first, size_t header_count) const;

    void add_include_dirs(const char* paths);
    void add_plugin_dirs(const char* paths);

    // Output style, precision and in-selector flag of the options.
    Print_Options print_options() const;
    char* keep_text(const std::string& text) override;

    // An interpolated selector that evaluates to the same text again parses
    // to the same selector: the one parsed before, or null. Only parses
    // that succeeded are kept, up to a bound, and only until expansion ends;
    // and only when a sheet is imported more than once, which is when the
    // same texts come again.
    Selector_List_Obj schema_selector(const Selector_Schema* schema, const std::string& text) const;
    void keep_schema_selector(Selector_Schema* schema, const std::string& text, const Selector_List_Obj& selector);
    void drop_schema_selectors();

    // Import resolution, called by the parser for every @import.
    Import_Nesting import_nesting() const override { return open_import_nesting; }
    void set_import_nesting(Import_Nesting nesting) override { open_import_nesting = nesting; }
    bool run_importers(const std::string& load_path, const std::string& importing_path, const Source_Span& span,
                       Import_Obj import_node) override;
    bool run_import_handlers(const std::string& load_path, const std::string& importing_path,
                             const Source_Span& span, Import_Obj import_node,
                             std::vector<Sass_Import_Handler*> handlers, bool only_one);
    void add_single_import(Import_Obj import_node, const std::string& load_path,
                           const std::string& importing_path) override;
    Resolved_Include load_import_request(const Import_Request& request, const Source_Span& span);
    std::vector<Resolved_Include> locate_import_files(const Import_Request& request);
    void apply_headers(Block_Obj root, const std::string& importing_path, const Source_Span& span) override;

    std::string current_dir;
    Sass_Compile_Context* options;
    std::string entry_file;
    size_t header_import_count;
    // What the CSS writer reads, taken from the option block.
    Emit_Options emit_options;
    Output output_writer;
    std::vector<AST_Node_Obj> kept_nodes;
    std::vector<char*> owned_texts;
    std::vector<Loaded_Source> loaded_sources;
    std::map<std::string, Parsed_Sheet> parsed_sheets;
    Extension_Map extension_map;
    // The process's count of placeholder and wrapped selectors when this
    // compile began.
    const uint64_t placeholders_and_wrapped_at_start = placeholders_and_wrapped_made();
    std::vector<Sass_Import_Record*> import_entry_stack;
    std::vector<Sass_Call_Frame> callee_stack;
    Backtraces backtraces;
    Sass_Compilation* compilation;
    std::vector<std::string> registered_paths;
    std::vector<std::string> source_map_links;
    Plugin_Loader plugin_loader;
    std::vector<std::string> plugin_dirs;
    std::vector<std::string> include_dirs;
    std::vector<Sass_Import_Handler*> header_hooks;
    std::vector<Sass_Import_Handler*> importer_hooks;
    std::vector<Sass_Host_Function*> host_functions;
    std::string indent_text;
    std::string linefeed_text;
    std::string input_file;
    std::string output_file;
    std::string source_map_path;
    std::string source_map_root_url;

    // Keeps the list in descending priority; equal priorities stay in the
    // order they arrived.
    static void insert_hook(std::vector<Sass_Import_Handler*>& hooks, Sass_Import_Handler* hook);

    // The map of the last rendered text, for the source-map file.
    Source_Map rendered_map;

  private:
    Import_Nesting open_import_nesting;
    std::unordered_map<Node_Text<Selector_Schema>, Schema_Selector, Node_Text_Hash<Selector_Schema>> schema_selectors;
    bool sheet_imported_again = false;

    void check_import_loop(const Source_Span& span);
    std::string sheet_key(const std::string& path, const Loaded_Source& source, size_t index) const;
  };

  class File_Context : public Context {
  public:
    explicit File_Context(Sass_File_Compile_Context& compile_context);
    ~File_Context() override;
    void parse() override;
  };

  class Data_Context : public Context {
  public:
    // Takes the source and source-map texts out of the compile context.
    explicit Data_Context(Sass_Data_Compile_Context& compile_context);
    ~Data_Context() override;
    void parse() override;

    char* source_text;
    char* source_map_text;
  };

  // "stdin" for a null or empty path.
  std::string input_path_or_stdin(const char* path);
  std::string default_output_path(const std::string& output, const std::string& input);
  bool hook_priority_greater(const Sass_Import_Handler* a, const Sass_Import_Handler* b);
  std::vector<Resolved_Include> find_import_candidates(const std::string& directory,
                                                       const Import_Request& request);
  // The whole file with two NULs behind it, indented syntax converted, and
  // its length (NULs inside included); null when it is not a readable
  // regular file.
  char* load_file_text(const std::string& path, size_t* length);

}

#endif
