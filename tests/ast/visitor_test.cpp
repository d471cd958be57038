/*
 * Checks two ways of finding out what a node is: visitors, where perform picks a handler by the
 * node's exact class, and the Cast and exact_cast tests. Small visitors return or count what
 * reaches them, so the result tells which handler ran. The casts are compared with dynamic_cast
 * and typeid over a wide set of nodes, through macros that repeat the check for each listed class.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "ast/ast.hpp"
#include "selector_builder.hpp"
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
      // The visitor walks the tree itself, since perform hands over just the one node. Without
      // this loop nested statements would not be counted.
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
    // The outer and the inner block give 2, and the comment, which has no handler of its own here,
    // gives the 1 in others.
    Block_Obj b = block({ new Comment(span(), unquoted("c"), false), block() });
    b->perform(&counter);
    EXPECT_EQ(counter.blocks, 2);
    EXPECT_EQ(counter.others, 1);
  }

  // Class tests read a table made from the class hierarchy: they must
  // answer as the language's own casts do, for every class a node can be
  // tested for, and for a class outside the list.
  TEST(Visitor, ClassTestsAgreeWithTheLanguage)
  {
    namespace sel = Sass::Selector_Builder;
    // Bare stands for a class outside the list. The handles keep the nodes alive while the loop
    // works on raw pointers.
    std::vector<AST_Node_Obj> nodes = {
      number(1, "px"), color(1, 2, 3), unquoted("a"), quoted("'a'"), boolean(true), null(),
      schema({ unquoted("a") }), list({ number(1) }), arglist({ number(1) }),
      map({ { unquoted("k"), number(1) } }), block(), mixin("m"), function(mixin("f")),
      argument(number(1)), new Bare(), new Comment(span(), unquoted("c"), false),
      sel::list(".a, b"), sel::complex(".a > .b"), sel::compound(".a.b"), sel::simple(".a"),
      sel::simple("b"), sel::simple("#i"), sel::simple("%p"), sel::simple("[x=y]"), sel::simple(":hover"),
      sel::simple(":not(.a)"), sel::with_implicit_parent(sel::complex(".a"))->head()->first(),
    };
    for (const AST_Node_Obj& held : nodes) {
      AST_Node* node = held.ptr();
      const AST_Node* constant = node;
      std::string name = typeid(*node).name();
// dynamic_cast gives the reference answer because the runtime works it out from the real class
// hierarchy. The const pointer is checked as well as the plain one.
#define VELMORA_CHECK_CAST(T)                                                        \
      EXPECT_EQ(Cast<T>(node), dynamic_cast<T*>(node)) << name << " as " #T;         \
      EXPECT_EQ(Cast<T>(constant), dynamic_cast<const T*>(constant)) << name << " as " #T;
      VELMORA_VISITED_CLASSES(VELMORA_CHECK_CAST)
      VELMORA_ABSTRACT_CLASSES(VELMORA_CHECK_CAST)
#undef VELMORA_CHECK_CAST
#define VELMORA_CHECK_EXACT(T) \
      EXPECT_EQ(exact_cast<T>(node), typeid(*node) == typeid(T) ? static_cast<T*>(node) : nullptr) << name << " as " #T;
      VELMORA_VISITED_CLASSES(VELMORA_CHECK_EXACT)
#undef VELMORA_CHECK_EXACT
    }
    // A null pointer must come back as null from both casts. The static_cast gives it a node type,
    // which a bare nullptr lacks.
    EXPECT_EQ(Cast<AST_Node>(static_cast<AST_Node*>(nullptr)), nullptr);
    EXPECT_EQ(exact_cast<Number>(static_cast<AST_Node*>(nullptr)), nullptr);
  }

}
