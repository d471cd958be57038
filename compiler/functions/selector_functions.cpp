#include "functions/builtins.hpp"

namespace Sass {

  void define_selector_builtins(Context&, Environment&) {}

}
