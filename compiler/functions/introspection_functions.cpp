#include "functions/builtins.hpp"

namespace Sass {

  void define_introspection_builtins(Context&, Environment&) {}

}
