#include "functions/builtins.hpp"

namespace Sass {

  void define_list_builtins(Context&, Environment&) {}

}
