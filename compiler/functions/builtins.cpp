#include "functions/builtins.hpp"

namespace Sass {

  void define_all_builtins(Context& ctx, Environment& root)
  {
    define_color_builtins(ctx, root);
    define_string_builtins(ctx, root);
    define_number_builtins(ctx, root);
    define_list_builtins(ctx, root);
    define_map_builtins(ctx, root);
    define_introspection_builtins(ctx, root);
    define_selector_builtins(ctx, root);
  }

}
