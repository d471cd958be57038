#include "output/emitter.hpp"
#include "output/inspect.hpp"

namespace Sass {

  std::string AST_Node::to_string(Print_Options print_options) const
  {
    Emit_Options options(print_options.output_style, print_options.precision);
    options.in_selector = print_options.in_selector;
    Inspect inspect(&options);
    // Only the text is read: no mapping is kept.
    inspect.source_map().recording = false;
    // A lone value prints as in a declaration: no parentheses around a
    // nested list and no indentation.
    inspect.declaration_mode = true;
    // The writer only reads the node; numbers are reduced on a copy.
    const_cast<AST_Node*>(this)->perform(&inspect);
    return inspect.output().text.str();
  }

}
