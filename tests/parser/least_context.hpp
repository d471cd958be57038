#ifndef VELMORA_TESTS_PARSER_LEAST_CONTEXT_HPP
#define VELMORA_TESTS_PARSER_LEAST_CONTEXT_HPP

#include "context/context.hpp"

namespace velmora_test {

  // Holds `sources` empty loaded sources; its `registered_paths` log the
  // calls the parser made, in order.
  class Least_Context : public Sass::Context {
  public:
    explicit Least_Context(size_t sources = 1);
    Sass::Block_Obj parse() override { return Sass::Block_Obj(); }

  private:
    static Sass_Compile_Context& compile_context_storage();
  };

}

#endif
