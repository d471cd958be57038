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

  // The most arguments a call evaluates into a fixed array for bind_positional.
  constexpr size_t max_direct_arguments = 8;

  // Whether a call's arguments as written are positional only: no name, no
  // spread list or map.
  bool positional_only(const Arguments& arguments);

  // Whether bind_positional can bind `count` positional arguments: the
  // definition takes at least that many and no rest parameter.
  bool binds_positionally(const Parameters* parameters, size_t count);

  // Binds `count` evaluated positional arguments as bind_arguments would
  // bind them as an argument list, without making one. `written` holds them
  // as written (null for none) for the spans of messages; `span` is the
  // call's.
  void bind_positional(Environment* frame, const std::string& kind, const std::string& name,
                       Parameters* parameters, const Expression_Obj* values, size_t count, const Arguments* written,
                       const Source_Span& span, Eval& eval);

}

#endif
