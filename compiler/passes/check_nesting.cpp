/*
 * Walks the syntax tree and throws as soon as a statement sits where the language forbids it, such
 * as a property directly inside a function. The walk keeps two views of its position: parent, the
 * nearest enclosing statement that counts for placement, and parents, the stack of enclosing
 * statements, including those that parent skips. A handler tests its node against parent first,
 * then makes the node current, visits the children and restores the state, so siblings see the
 * same surroundings. Failures leave by exception; the returned pointers carry no verdict.
 */
#include "passes/check_nesting.hpp"


#include "base/recursion_guard.hpp"

namespace Sass {

  namespace {

    // Every statement is tested against many classes, and a failed class
    // test compares type names; the statement kind, a plain field, rules most
    // of them out first. Blocks, traces, mixin calls and definitions carry
    // no kind of their own.
    template <class T, class S>
    auto as(S* node, Statement_Kind kind) -> decltype(exact_cast<T>(node))
    {
      // Null is accepted and gives null, so callers can pass a missing parent or grandparent. A
      // matching kind alone proves nothing about the class, hence the cast after it.
      return node != nullptr && node->statement_kind() == kind ? exact_cast<T>(node) : nullptr;
    }

    template <class T, class S>
    auto as_unkinded(S* node) -> decltype(exact_cast<T>(node))
    {
      // Several classes share NONE, so here the kind only filters and the cast decides.
      return as<T>(node, Statement_Kind::NONE);
    }

    bool is_mixin_definition(const Statement* node)
    {
      const Definition* d = as_unkinded<Definition>(node);
      return d != nullptr && d->definition_kind() == Definition_Kind::MIXIN;
    }

    bool is_function_definition(const Statement* node)
    {
      const Definition* d = as_unkinded<Definition>(node);
      return d != nullptr && d->definition_kind() == Definition_Kind::FUNCTION;
    }

    bool is_root_block(const Statement* node)
    {
      const Block* b = as_unkinded<Block>(node);
      return b != nullptr && b->is_root();
    }

    bool is_import_trace(const Statement* node)
    {
      const Trace* t = as_unkinded<Trace>(node);
      return t != nullptr && t->type() == Trace_Kind::IMPORT;
    }

    // A trace counts as control too, so what it holds is judged by the statement around the trace,
    // not by the trace itself.
    bool is_control(const Statement* node)
    {
      if (node == nullptr) return false;
      switch (node->statement_kind()) {
        case Statement_Kind::EACH: return exact_cast<Each>(node) != nullptr;
        case Statement_Kind::FOR: return exact_cast<For>(node) != nullptr;
        case Statement_Kind::IF: return exact_cast<If>(node) != nullptr;
        case Statement_Kind::WHILE: return exact_cast<While>(node) != nullptr;
        case Statement_Kind::NONE: return exact_cast<Trace>(node) != nullptr;
        default: return false;
      }
    }

    // Statements that never hold a block.
    bool is_leaf_kind(Statement_Kind kind)
    {
      // A kind listed here lets visit_statement return before it tries the costlier cast to
      // Has_Block.
      switch (kind) {
        case Statement_Kind::BUBBLE:
        case Statement_Kind::CONTENT:
        case Statement_Kind::ASSIGNMENT:
        case Statement_Kind::IMPORT_STUB:
        case Statement_Kind::IMPORT:
        case Statement_Kind::COMMENT:
        case Statement_Kind::WARNING:
        case Statement_Kind::ERROR:
        case Statement_Kind::DEBUG:
        case Statement_Kind::RETURN:
        case Statement_Kind::EXTEND: return true;
        default: return false;
      }
    }

  }

  // The traces come by value: the entry added for the failing node goes into the exception, not
  // into the pass's own list.
  [[noreturn]] void throw_nesting_error(AST_Node* node, Backtraces traces, const std::string& message)
  {
    traces.push_back(Backtrace(node->pstate()));
    throw Exception::InvalidSass(node->pstate(), traces, message);
  }

  // A block is its own list of children. It also goes in as the node, so that a root block can
  // become parent and be recognised by the tests for root placement.
  Statement* CheckNesting::visit(Block* node) { return visit_children(node, node); }

  // The commonest statements, whose class the call already tells: of the
  // tests of check_node, in its order, these are the ones that can fail for
  // the class.
  Statement* CheckNesting::visit(Ruleset* node)
  {
    // Without a parent, at the top of the walk, there is nothing to be judged against.
    if (parent) {
      if (is_function_definition(parent)) check_function_child(node);
      if (as<Declaration>(parent, Statement_Kind::DECLARATION)) check_property_child(node);
    }
    // What visit_children finds out for any statement is known for a rule:
    // it is no at-root block or trace, and no import, control directive or
    // bubbling statement that would leave the parent to its own parent.
    Block* block = node->block().ptr();
    Recursion_Guard guard(*node, traces);
    Statement* saved_parent = parent;
    parent = node;
    parents.push_back(node);
    if (block) {
      for (const Statement_Obj& child : block->elements()) {
        Statement* statement = child.ptr();
        // A declaration without nested properties, the commonest entry: with
        // this rule as its parent, only the test of its value can fail, and
        // there is nothing below it to walk.
        if (statement && statement->statement_kind() == Statement_Kind::DECLARATION) {
          if (Declaration* declaration = exact_cast<Declaration>(statement)) {
            if (!declaration->block()) {
              // A plain name in the text is a valid value.
              if (check_placement_ && !declaration->value_spelled_by_span()) {
                check_property_value(declaration->value().ptr());
              }
              continue;
            }
          }
        }
        // A declaration with nested properties comes here as well, since its own block has to be
        // walked with the declaration as parent.
        perform_on(statement);
      }
    }
    parents.pop_back();
    parent = saved_parent;
    return block;
  }

  // check_placement_ switches off the tests of a property's place and value, but the ban on
  // properties directly in functions holds either way.
  Statement* CheckNesting::visit(Declaration* node)
  {
    if (parent) {
      if (is_function_definition(parent)) check_function_child(node);
      if (check_placement_) {
        // A property's commonest place, a rule, is allowed before the call.
        if (!as<Ruleset>(parent, Statement_Kind::RULESET)) check_property_parent(parent, node);
        check_property_value(node->value().ptr());
      }
      // Beneath a property a property is allowed.
    }
    return visit_owner(node, node->block().ptr());
  }

  Statement* CheckNesting::visit(Definition* node)
  {
    // The test comes before the definition enters the stack; otherwise a mixin definition would
    // find itself there and be refused as nested in a mixin.
    check_node(node);
    if (node->definition_kind() == Definition_Kind::MIXIN) {
      Definition* saved = current_mixin;
      // check_node accepts @content only while this is set. It stays set through nested rules and
      // control directives, and the old value returns afterwards, so @content following the mixin
      // is refused again.
      current_mixin = node;
      visit_children(node);
      current_mixin = saved;
    } else {
      visit_children(node);
    }
    return node;
  }

  // No check_node here: a control directive is allowed under functions and properties alike, and
  // no other test there applies to it. Both branches see the same parent, because an If never
  // becomes parent itself.
  Statement* CheckNesting::visit(If* node)
  {
    visit_children(node);
    // The alternative is checked with the If already off the stack.
    if (Block* alternative = node->else_block().ptr()) {
      for (const Statement_Obj& child : alternative->elements()) perform_on(child.ptr());
    }
    return node;
  }

  Statement* CheckNesting::visit_other(Statement* node)
  {
    check_node(node);
    return visit_statement(node);
  }

  Statement* CheckNesting::visit_other(AST_Node*) { return nullptr; }

  // The cast goes through Has_Block because statements of many classes own a block; one without
  // that base has nothing to walk.
  Statement* CheckNesting::visit_statement(Statement* node)
  {
    if (is_leaf_kind(node->statement_kind())) return node;
    Has_Block* owner = Cast<Has_Block>(node);
    if (!owner) return node;
    return visit_owner(node, owner->block().ptr());
  }

  Statement* CheckNesting::visit_owner(Statement* node, Block* block)
  {
    // A declaration without nested properties, say: with nothing below to
    // check, the walk would only set and restore its state.
    if (!block) return nullptr;
    return visit_children(node, block);
  }

  void CheckNesting::perform_on(Statement* node)
  {
    if (node) node->perform(this);
  }

  // Tells whether the children of node are judged by the statement around it. An @if in a function
  // is passed over, so a @return inside it still finds the function as parent. A bubbling
  // statement is passed over inside a rule, but directly under a root block or an at-root block it
  // stands as parent itself. A null grandparent does not count as root.
  bool CheckNesting::is_transparent_parent(Statement* node, Statement* grandparent)
  {
    if (as<Import>(node, Statement_Kind::IMPORT) || is_control(node)) return true;
    if (!node->bubbles()) return false;
    bool grandparent_is_root = is_root_block(grandparent) || as<At_Root_Block>(grandparent, Statement_Kind::ATROOT);
    return !grandparent_is_root;
  }

  Statement* CheckNesting::visit_at_root_children(At_Root_Block* node, Statement* saved_parent)
  {
    // Excluded entries can lie anywhere in the stack, so it cannot be restored by popping; a full
    // copy is put back at the end.
    std::vector<Statement*> saved_parents = parents;
    std::vector<Statement*> kept;
    for (Statement* entry : parents) {
      if (!node->excludes(entry)) kept.push_back(entry);
    }
    parents = kept;
    // Looks from the innermost kept entry outwards for the new parent. With root, rule and @if
    // kept, i is 2 first and the @if is passed over; at 1 the rule is taken. The index is
    // unsigned, so it is tested before it is decremented, which ends the loop after 0.
    for (size_t i = parents.size(); i-- > 0;) {
      Statement* grandparent = i > 0 ? parents[i - 1] : nullptr;
      if (!is_transparent_parent(parents[i], grandparent)) {
        parent = parents[i];
        break;
      }
    }
    if (Block* block = node->block().ptr()) {
      for (const Statement_Obj& child : block->elements()) perform_on(child.ptr());
    }
    parent = saved_parent;
    parents = saved_parents;
    return node;
  }

  Statement* CheckNesting::visit_children(Statement* node)
  {
    // A block has to be recognised first, since it is the list to walk and not the owner of one.
    Block* block = node->statement_kind() == Statement_Kind::NONE ? exact_cast<Block>(node) : nullptr;
    if (!block) {
      if (Has_Block* owner = Cast<Has_Block>(node)) block = owner->block().ptr();
    }
    return visit_children(node, block);
  }

  Statement* CheckNesting::visit_children(Statement* node, Block* block)
  {
    Recursion_Guard guard(*node, traces);
    Statement* saved_parent = parent;
    // At-root rebuilds the stack itself, so it branches off before node is pushed or parent
    // changes.
    if (node->statement_kind() == Statement_Kind::ATROOT) {
      if (At_Root_Block* at_root = exact_cast<At_Root_Block>(node)) return visit_at_root_children(at_root, saved_parent);
    }
    if (!is_transparent_parent(node, saved_parent)) parent = node;
    // Pushed even when parent stays as it was: stack_has_control_or_mixin relies on finding the
    // control directives that parent skips.
    parents.push_back(node);
    bool traced = is_import_trace(node);
    // Errors found below an import trace then also carry the place of the import. The entry is
    // popped under the same condition, which keeps the list balanced.
    if (traced) traces.push_back(Backtrace(node->pstate()));

    if (block) {
      for (const Statement_Obj& child : block->elements()) perform_on(child.ptr());
    }

    parents.pop_back();
    parent = saved_parent;
    if (traced) traces.pop_back();
    return block;
  }

  // Looks at the whole stack because parent is not enough. For a mixin defined in a rule inside an
  // @if, parent is the rule, and only the stack still shows the @if.
  bool CheckNesting::stack_has_control_or_mixin() const
  {
    for (Statement* entry : parents) {
      if (is_control(entry) || as_unkinded<Mixin_Call>(entry) || is_mixin_definition(entry)) return true;
    }
    return false;
  }

  void CheckNesting::check_mixin_definition(Definition* node)
  {
    if (stack_has_control_or_mixin()) {
      throw_nesting_error(node, traces, "Mixins may not be defined within control directives or other mixins.");
    }
  }

  void CheckNesting::check_function_definition(Definition* node)
  {
    if (stack_has_control_or_mixin()) {
      throw_nesting_error(node, traces, "Functions may not be defined within control directives or other mixins.");
    }
  }

  // Called only when parent is a function definition. Since control directives are skipped as
  // parents, a rule inside an @if in a function is refused here as well.
  void CheckNesting::check_function_child(Statement* node)
  {
    bool allowed = is_control(node) || as<Comment>(node, Statement_Kind::COMMENT) ||
                   as<Debug>(node, Statement_Kind::DEBUG) || as<Return>(node, Statement_Kind::RETURN) ||
                   as<Assignment>(node, Statement_Kind::ASSIGNMENT) || as<Warning>(node, Statement_Kind::WARNING) ||
                   as<Error>(node, Statement_Kind::ERROR);
    if (!allowed) {
      throw_nesting_error(node, traces, "Functions can only contain variable declarations and control directives.");
    }
  }

  // A root block is not on the list, so a property in a top-level @if fails: the @if is skipped
  // and the root block is its parent.
  void CheckNesting::check_property_parent(Statement* parent_node, Declaration* node)
  {
    bool allowed = as<Ruleset>(parent_node, Statement_Kind::RULESET) || is_mixin_definition(parent_node) ||
                   as<Directive>(parent_node, Statement_Kind::DIRECTIVE) ||
                   as<Media_Block>(parent_node, Statement_Kind::MEDIA) ||
                   as<Supports_Block>(parent_node, Statement_Kind::SUPPORTS) ||
                   as<Keyframe_Rule>(parent_node, Statement_Kind::KEYFRAMERULE) ||
                   as<Declaration>(parent_node, Statement_Kind::DECLARATION) || as_unkinded<Mixin_Call>(parent_node);
    if (!allowed) {
      throw_nesting_error(node, traces,
                          "Properties are only allowed within rules, directives, mixin includes, or other properties.");
    }
  }

  void CheckNesting::check_property_value(Expression* value)
  {
    if (is_invalid_property_value(value)) {
      // The entry goes onto the pass's own traces here, without a copy, and is never popped, as
      // the throw follows at once.
      traces.push_back(Backtrace(value->pstate()));
      throw Exception::InvalidValue(traces, *value);
    }
  }

  void CheckNesting::check_property_child(Statement* node)
  {
    bool allowed = is_control(node) || as<Comment>(node, Statement_Kind::COMMENT) ||
                   as<Declaration>(node, Statement_Kind::DECLARATION) || as_unkinded<Mixin_Call>(node);
    if (!allowed) {
      throw_nesting_error(node, traces, "Illegal nesting: Only properties may be nested beneath properties.");
    }
  }

  // Returns true or throws, never false. Declarations, rules and @if have handlers that do not
  // come through here, so a new test that concerns them must be added there too.
  bool CheckNesting::check_node(Statement* node)
  {
    if (!parent) return true;
    // Each test below holds for one statement kind only, so the kind picks
    // the tests that can apply; they still run in this order.
    Statement_Kind kind = node->statement_kind();
    switch (kind) {
      case Statement_Kind::CONTENT:
        // Tested against current_mixin and not parent, because @content may sit deep inside rules
        // within the mixin.
        if (as<Content>(node, kind) && !current_mixin) {
          throw_nesting_error(node, traces, "@content may only be used within a mixin.");
        }
        break;
      case Statement_Kind::DIRECTIVE:
        if (const Directive* directive = as<Directive>(node, kind)) {
          if (directive->keyword() == "@charset" && !is_root_block(parent)) {
            throw_nesting_error(node, traces, "@charset may only be used at the root of a document.");
          }
        }
        break;
      case Statement_Kind::EXTEND:
        if (check_placement_ && as<Extension>(node, kind)) {
          if (!as<Ruleset>(parent, Statement_Kind::RULESET) && !as_unkinded<Mixin_Call>(parent) &&
              !is_mixin_definition(parent)) {
            throw_nesting_error(node, traces, "Extend directives may only be used within rules.");
          }
        }
        break;
      case Statement_Kind::NONE:
        // The static_cast relies on the test before it, which has already confirmed the exact
        // class.
        if (is_mixin_definition(node)) check_mixin_definition(static_cast<Definition*>(node));
        if (is_function_definition(node)) check_function_definition(static_cast<Definition*>(node));
        break;
      default: break;
    }
    Statement_Kind parent_kind = parent->statement_kind();
    if (parent_kind == Statement_Kind::NONE && is_function_definition(parent)) check_function_child(node);
    // Declarations have a handler of their own.
    if (as<Declaration>(parent, Statement_Kind::DECLARATION)) check_property_child(node);
    // The function must be parent itself, not just somewhere on the stack; control directives
    // between the two do not matter, as they never become parent.
    if (as<Return>(node, Statement_Kind::RETURN) && !is_function_definition(parent)) {
      throw_nesting_error(node, traces, "@return may only be used within a function.");
    }
    return true;
  }

}
