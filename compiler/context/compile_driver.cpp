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

  }

  Block_Obj Context::compile()
  {
    if (loaded_sources.empty()) return Block_Obj();
    auto entry = parsed_sheets.find(entry_file);
    if (entry == parsed_sheets.end() || !entry->second.root) return Block_Obj();
    Block_Obj root = entry->second.root;

    std::shared_ptr<Environment> root_frame = std::make_shared<Environment>();
    define_functions(*root_frame);
    Expand expand(*this, root_frame.get());

    for (auto& sheet : parsed_sheets) {
      if (sheet.second.root) check_nesting(sheet.second.root.ptr(), sheet.first == entry_file);
    }
    expand.single_use_root = root.ptr();
    Block_Obj expanded(static_cast<Block*>(root->perform(&expand)));
    // Imports are resolved during expansion; the expanded tree holds what it
    // needs of the parsed ones, so they need not stay for the later passes.
    root = Block_Obj();
    for (auto& sheet : parsed_sheets) sheet.second.root = Block_Obj();
    check_nesting(expanded.ptr(), true);
    Block_Obj bubbled = bubble_tree(expanded);
    // The bubbled tree holds what it needs of the expanded one.
    expanded = Block_Obj();
    if (!extension_map.empty()) extend_tree(bubbled, expand);
    remove_placeholders(bubbled);
    return bubbled;
  }

  void Context::define_functions(Environment& root_frame)
  {
    // Host functions come second, so one named like a built-in replaces it.
    define_all_builtins(*this, root_frame);
    for (Sass_Host_Function* function : host_functions) define_host_function(*this, root_frame, function);
  }

  void Context::check_nesting(Block* root, bool check_placement)
  {
    CheckNesting checker;
    checker.check_placement(check_placement);
    root->perform(&checker);
  }

  Block_Obj Context::bubble_tree(Block_Obj expanded)
  {
    Cssize cssize(*this);
    // The caller drops the expanded tree after this pass.
    cssize.single_use_root = expanded.ptr();
    return Block_Obj(static_cast<Block*>(expanded->perform(&cssize)));
  }

  void Context::extend_tree(Block_Obj bubbled, Expand& expand)
  {
    Extend extend(extension_map);
    extend.traces = &expand.traces;
    bubbled->perform(&extend);
  }

  void Context::remove_placeholders(Block_Obj bubbled)
  {
    Remove_Placeholders remover;
    bubbled->perform(&remover);
  }

  char* Context::render(Block_Obj root)
  {
    if (!root) return nullptr;
    output_writer.current_dir = current_dir;
    // Only this call holds the tree: it may be let go while it is written.
    output_writer.single_use_root = root->refcount() == 1 ? root.ptr() : nullptr;
    root->perform(&output_writer);
    output_writer.single_use_root = nullptr;
    output_writer.settle_pending(emit_options.output_style == Output_Style::COMPRESSED);
    Output_Text rendered = output_writer.finish();
    rendered_map = std::move(rendered.source_map);

    // The writer's storage is handed over as it is: no copy of the whole text.
    Text_Buffer& text = rendered.text;
    const Sass_Compile_Options& opts = options->options;
    if (!opts.omit_source_map_url) {
      if (opts.source_map_embed) {
        text.append(linefeed_text + embedded_source_map_comment());
      }
      else if (!source_map_path.empty()) {
        text.append(linefeed_text + "/*# sourceMappingURL=" + relative_path(source_map_path, output_file, current_dir) +
                    " */");
      }
    }
    return text.release();
  }

  Source_Map_Settings Context::source_map_settings() const
  {
    const Sass_Compile_Options& opts = options->options;
    Source_Map_Settings settings;
    settings.source_map_root = source_map_root_url;
    settings.source_map_file_urls = opts.source_map_file_urls;
    settings.source_map_contents = opts.source_map_contents;
    for (size_t i = 0; i < loaded_sources.size(); ++i) {
      // File URLs name the source itself, not its link from the map's directory.
      settings.sources.push_back(Source_Map_Source{ source_map_links[i],
                                                    absolute_path(registered_paths[i], current_dir, current_dir),
                                                    loaded_sources[i].source_text });
    }
    return settings;
  }

  std::string Context::embedded_source_map_comment()
  {
    return "/*# sourceMappingURL=data:application/json;base64," + base64_of(rendered_map.to_json(source_map_settings())) +
           " */";
  }

  char* Context::render_source_map()
  {
    if (source_map_path.empty()) return nullptr;
    return heap_copy(rendered_map.to_json(source_map_settings()));
  }

}
