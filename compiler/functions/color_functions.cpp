#include "functions/builtins.hpp"

namespace Sass {

  void define_color_builtins(Context&, Environment&) {}

}
