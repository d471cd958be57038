// The compile driver: the passes over the parsed tree, in their order, and
// the rendering of the CSS text and its source map.

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <b64/encode.h>

#include "ast/ast.hpp"
#include "base/paths.hpp"
#include "context/context.hpp"
#include "driver/compile_driver.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"
#include "eval/expand.hpp"
#include "functions/builtins.hpp"
#include "passes/check_nesting.hpp"
#include "passes/cssize.hpp"
#include "passes/extend.hpp"
#include "passes/remove_placeholders.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    char* heap_copy(const std::string& text)
    {
      char* copy = static_cast<char*>(std::malloc(text.size() + 1));
      if (!copy) Platform::out_of_memory();
      text.copy(copy, text.size());
      copy[text.size()] = '\0';
      return copy;
    }

    std::string base64_of(const std::string& text)
    {
      std::istringstream in(text);
      std::ostringstream out;
      base64::encoder encoder;
      encoder.encode(in, out);
      // This libb64 breaks its output into lines; a data URL must be one run.
      std::string encoded;
      for (char c : out.str()) {
        if (c != '\n' && c != '\r') encoded += c;
      }
      return encoded;
    }


    // Host functions come second, so one named like a built-in replaces it.
    void define_functions(Context& context, Environment& root_frame)
    {
      define_all_builtins(context, root_frame);
      for (Sass_Host_Function* function : context.host_functions) define_host_function(context, root_frame, function);
    }

    void check_nesting(Block* root, bool check_placement)
    {
      CheckNesting checker;
      checker.check_placement(check_placement);
      root->perform(&checker);
    }

    Block_Obj bubble_tree(Context& context, Block_Obj expanded)
    {
      Cssize cssize(context);
      // The caller drops the expanded tree after this pass.
      cssize.single_use_root = expanded.ptr();
      return Block_Obj(static_cast<Block*>(expanded->perform(&cssize)));
    }

    // Errors of the pass carry the expander's traces.
    void extend_tree(Context& context, Block_Obj bubbled, Expand& expand)
    {
      Extend extend(context.extension_map);
      extend.traces = &expand.traces;
      bubbled->perform(&extend);
    }

    void remove_placeholders(Block_Obj bubbled)
    {
      Remove_Placeholders remover;
      bubbled->perform(&remover);
    }

    Source_Map_Settings source_map_settings(const Context& context)
    {
      const Sass_Compile_Options& opts = context.options->options;
      Source_Map_Settings settings;
      settings.source_map_root = context.source_map_root_url;
      settings.source_map_file_urls = opts.source_map_file_urls;
      settings.source_map_contents = opts.source_map_contents;
      for (size_t i = 0; i < context.loaded_sources.size(); ++i) {
        // File URLs name the source itself, not its link from the map's directory.
        settings.sources.push_back(Source_Map_Source{ context.source_map_links[i],
                                                      absolute_path(context.registered_paths[i], context.current_dir,
                                                                    context.current_dir),
                                                      context.loaded_sources[i].source_text });
      }
      return settings;
    }

  }

  Block_Obj compile(Context& context)
  {
    if (context.loaded_sources.empty()) return Block_Obj();
    auto entry = context.parsed_sheets.find(context.entry_file);
    if (entry == context.parsed_sheets.end() || !entry->second.root) return Block_Obj();
    Block_Obj root = entry->second.root;

    std::shared_ptr<Environment> root_frame = std::make_shared<Environment>();
    define_functions(context, *root_frame);
    Expand expand(context, root_frame.get());

    // A sheet of plain statements alone is valid as parsed; expanded, only
    // its values can make it invalid.
    bool all_plain = true;
    for (auto& sheet : context.parsed_sheets) {
      if (!sheet.second.plain_statements) all_plain = false;
      if (sheet.second.root && !sheet.second.plain_statements) {
        check_nesting(sheet.second.root.ptr(), sheet.first == context.entry_file);
      }
    }
    expand.single_use_root = root.ptr();
    Block_Obj expanded(static_cast<Block*>(root->perform(&expand)));
    // Imports are resolved during expansion; the expanded tree holds what it
    // needs of the parsed ones, so they need not stay for the later passes.
    root = Block_Obj();
    for (auto& sheet : context.parsed_sheets) sheet.second.root = Block_Obj();
    context.drop_schema_selectors();
    expand.drop_parsed_media();
    // Expansion may have read further sheets; a plain sheet imports none.
    if (!all_plain || context.parsed_sheets.size() != 1 || expand.made_invalid_value) {
      check_nesting(expanded.ptr(), true);
    }
    Block_Obj bubbled = bubble_tree(context, expanded);
    // The bubbled tree holds what it needs of the expanded one.
    expanded = Block_Obj();
    if (!context.extension_map.empty()) extend_tree(context, bubbled, expand);
    // No rule can hold what the pass takes out unless one was made.
    if (placeholders_and_wrapped_made() != context.placeholders_and_wrapped_at_start) remove_placeholders(bubbled);
    return bubbled;
  }

  char* render(Context& context, Block_Obj root)
  {
    if (!root) return nullptr;
    Output& output_writer = context.output_writer;
    output_writer.current_dir = context.current_dir;
    // Only this call holds the tree: it may be let go while it is written.
    output_writer.single_use_root = root->refcount() == 1 ? root.ptr() : nullptr;
    root->perform(&output_writer);
    output_writer.single_use_root = nullptr;
    output_writer.settle_pending(context.emit_options.output_style == Output_Style::COMPRESSED);
    Output_Text rendered = output_writer.finish();
    context.rendered_map = std::move(rendered.source_map);

    // The writer's storage is handed over as it is: no copy of the whole text.
    Text_Buffer& text = rendered.text;
    const Sass_Compile_Options& opts = context.options->options;
    if (!opts.omit_source_map_url) {
      if (opts.source_map_embed) {
        text.append(context.linefeed_text + embedded_source_map_comment(context));
      }
      else if (!context.source_map_path.empty()) {
        text.append(context.linefeed_text + "/*# sourceMappingURL=" +
                    relative_path(context.source_map_path, context.output_file, context.current_dir) + " */");
      }
    }
    return text.release();
  }

  std::string embedded_source_map_comment(const Context& context)
  {
    return "/*# sourceMappingURL=data:application/json;base64," +
           base64_of(context.rendered_map.to_json(source_map_settings(context))) + " */";
  }

  char* render_source_map(const Context& context)
  {
    if (context.source_map_path.empty()) return nullptr;
    return heap_copy(context.rendered_map.to_json(source_map_settings(context)));
  }

}
