#ifndef VELMORA_DRIVER_COMPILE_DRIVER_HPP
#define VELMORA_DRIVER_COMPILE_DRIVER_HPP

#include <string>

#include "ast/ast_fwd.hpp"

namespace Sass {

  class Context;

  // The passes over the parsed tree, in their order, and the writing of the
  // CSS and its source map. They live above the passes they run, so the run
  // state they work on (Context) never reaches up to them.

  // The compiled root of the run's entry stylesheet, parsed by Context::parse;
  // null when there is nothing to compile.
  Block_Obj compile(Context& context);
  // Heap CSS text (null for a null root). Keeps the map of the text in the
  // context for render_source_map.
  char* render(Context& context, Block_Obj root);
  // Heap JSON text, or null when no source-map file is set.
  char* render_source_map(const Context& context);
  // The data-URL comment of the map of the last rendered text.
  std::string embedded_source_map_comment(const Context& context);

}

#endif
