#ifndef VELMORA_AST_VISITOR_HPP
#define VELMORA_AST_VISITOR_HPP

#include "ast/ast_fwd.hpp"

namespace Sass {

  // One handler per node class; a node's `perform` calls the handler of its
  // own class. Abstract bases reach the AST_Node handler.
  template <typename T>
  class Operation {
  public:
#define VELMORA_DECLARE_HANDLER(name) virtual T visit(name* node) = 0;
    VELMORA_VISITED_CLASSES(VELMORA_DECLARE_HANDLER)
#undef VELMORA_DECLARE_HANDLER
    virtual ~Operation() {}
  };

  // Routes every handler that V does not define to V's `visit_other`, so a
  // visitor writes only the handlers it cares about and one fallback.
  // V sees the node through the most specific `visit_other` it declares
  // (usually one taking an AST_Node pointer).
  template <typename T, typename V>
  class Operation_CRTP : public Operation<T> {
  public:
#define VELMORA_ROUTE_HANDLER(name) \
    T visit(name* node) override { return static_cast<V*>(this)->visit_other(node); }
    VELMORA_VISITED_CLASSES(VELMORA_ROUTE_HANDLER)
#undef VELMORA_ROUTE_HANDLER
  };

}

#endif
