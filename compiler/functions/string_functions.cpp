#include "functions/builtins.hpp"

namespace Sass {

  void define_string_builtins(Context&, Environment&) {}

}
