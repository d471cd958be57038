#include "functions/builtins.hpp"

namespace Sass {

  void define_map_builtins(Context&, Environment&) {}

}
