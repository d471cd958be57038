#ifndef VELMORA_EVAL_BIND_HPP
#define VELMORA_EVAL_BIND_HPP

#include <string>

#include "ast/ast.hpp"

namespace Sass {

  class Environment;
  class Eval;

  // Binds the evaluated arguments of a call to the definition's parameters,
  // one variable per parameter in `frame`'s own map. `kind` is "Function" or
  // "Mixin" and `name` the called name as written; both go into messages.
  // The frame is already current, so defaults see the parameters bound before
  // them. Never changes the argument values or lists it is given.
  void bind_arguments(Environment* frame, const std::string& kind, const std::string& name,
                      Parameters* parameters, Arguments* arguments, Eval& eval);

}

#endif
