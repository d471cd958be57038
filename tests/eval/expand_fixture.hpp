#ifndef VELMORA_TESTS_EVAL_EXPAND_FIXTURE_HPP
#define VELMORA_TESTS_EVAL_EXPAND_FIXTURE_HPP

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ast/ast.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "eval/expand.hpp"
#include "parser/parser.hpp"

namespace Sass {

  // A compile context with a root frame and an expander over it, for tests
  // that drive the expander or the binding directly.
  class Expand_Fixture : public ::testing::Test {
  protected:
    Expand_Fixture()
      : data(new_data_compile_context(strdup(""))), context(*data), root(std::make_shared<Environment>()),
        expand(context, root.get())
    {
    }
    ~Expand_Fixture() override { delete_data_compile_context(data); }

    // The expanded tree of a stylesheet; the text must outlive the tree.
    Block_Obj expand_text(const char* text)
    {
      Parser parser = Parser::for_text(text, &context, context.backtraces, Source_Span("stdin", text));
      Block_Obj parsed = parser.parse_stylesheet();
      return static_cast<Block*>(parsed->perform(&expand));
    }

    Sass_Data_Compile_Context* data;
    Data_Context context;
    std::shared_ptr<Environment> root;
    Expand expand;
  };

}

#endif
