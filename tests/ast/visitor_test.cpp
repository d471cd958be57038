#include <gtest/gtest.h>

#include <string>

#include "ast/ast.hpp"
#include "tree_fixtures.hpp"

using namespace Sass;
using namespace Sass::Fixtures;

namespace {

  // One handler of its own; every other class goes to the fallback.
  class Only_Constants : public Operation_CRTP<Expression*, Only_Constants> {
  public:
    Expression* visit(String_Constant* s) override { return s; }
    Expression* visit_other(AST_Node*) { return nullptr; }
  };

  class Counter : public Operation_CRTP<void, Counter> {
  public:
    void visit(Block* b) override
    {
      ++blocks;
      for (const Statement_Obj& s : b->elements()) s->perform(this);
    }
    void visit_other(AST_Node*) { ++others; }
    int blocks = 0;
    int others = 0;
  };

  // A node of no concrete class.
  class Bare : public Expression {
  public:
    Bare() : Expression(span()) {}
    Bare* copy() const override { return new Bare(*this); }
    Bare* clone() const override { return copy(); }
  };

  class Eval_Like : public Operation_CRTP<Expression*, Eval_Like> {
  public:
    Expression* visit_other(AST_Node* node) { return dynamic_cast<Expression*>(node); }
  };

  TEST(Visitor, DispatchesOnTheExactClass)
  {
    Eval_Like eval;
    Expression_Obj constant = unquoted("a");
    Expression_Obj quoted_string = quoted("'a'");
    Expression_Obj bare = new Bare();
    EXPECT_EQ(constant->perform(&eval), constant.ptr());
    EXPECT_EQ(bare->perform(&eval), bare.ptr()) << "an abstract class reaches the AST_Node handler";

    Only_Constants only;
    EXPECT_EQ(constant->perform(&only), constant.ptr());
    EXPECT_EQ(quoted_string->perform(&only), nullptr) << "a quoted string is no String_Constant to a visitor";

    Counter counter;
    Block_Obj b = block({ new Comment(span(), unquoted("c"), false), block() });
    b->perform(&counter);
    EXPECT_EQ(counter.blocks, 2);
    EXPECT_EQ(counter.others, 1);
  }

}
