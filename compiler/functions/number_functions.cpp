#include "functions/builtins.hpp"

namespace Sass {

  void define_number_builtins(Context&, Environment&) {}

}
