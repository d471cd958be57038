// The expander's object and its handlers for blocks, style rules, @supports,
// @media, @at-root, generic at-rules and declarations.

#include "eval/expand.hpp"

#include <optional>

#include "base/exceptions.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "parser/parser.hpp"

namespace Sass {

  // Every block makes a frame: the node pool serves them faster than the heap.
  std::shared_ptr<Environment> Frame_Scope::new_frame(Environment* parent, bool is_shadow)
  {
    return std::allocate_shared<Environment>(Pool_Allocator<Environment>(), parent, is_shadow);
  }

  Expand::Expand(Context& context, Environment* env, const Parent_Selector_Stack* selectors)
    : context(context), traces(context.backtraces), eval(*this), mixin_depth(0), inside_keyframes(false),
      without_rule_context(false), saved_without_rule_context(false)
  {
    scope_stack.push_back(nullptr);
    scope_stack.push_back(env);
    target_block_stack.push_back(nullptr);
    call_frame_stack.push_back(AST_Node_Obj());
    if (selectors) {
      for (const Selector_List_Obj& entry : *selectors) parent_selector_stack.push_back(entry);
    }
    else {
      parent_selector_stack.push_back(Selector_List_Obj());
    }
    media_context_stack.push_back(nullptr);
  }

  Expand::~Expand() {}

  Environment* Expand::environment() const { return scope_stack.empty() ? nullptr : scope_stack.back(); }

  Expression_Obj Expand::evaluate(Expression* expression)
  {
    if (!expression) return Expression_Obj();
    Expression_Obj value = expression->perform(&eval);
    // Handlers read the value's kind and span: nothing comes back empty.
    if (!value) value = new Null(expression->pstate());
    return value;
  }

  Selector_List_Obj Expand::evaluate_selector(Selector_List* selector)
  {
    if (!selector) return Selector_List_Obj();
    if (Selector_Schema* schema = selector->schema()) {
      Expression_Obj evaluated = schema->perform(&eval);
      return Cast<Selector_List>(evaluated.ptr());
    }
    // The list's handler always answers a list.
    return static_cast<Selector_List*>(eval.visit(selector));
  }

  namespace {

    // Values the evaluator hands back without a look at the scope.
    bool evaluates_alone(const Expression* value)
    {
      if (value == nullptr) return true;
      Node_Class code = value->node_class();
      return code == Node_Class::String_Constant || code == Node_Class::String_Quoted || code == Node_Class::Number;
    }

    // A body of declarations with such names and values and no nested
    // properties never reads or writes its frame.
    bool needs_no_frame(const Block* block)
    {
      for (const Statement_Obj& child : block->elements()) {
        if (!child || child->statement_kind() != Statement_Kind::DECLARATION) return false;
        const Declaration* declaration = static_cast<const Declaration*>(child.ptr());
        bool plain_name = declaration->property_spelled_by_span();
        bool plain_value = declaration->value_spelled_by_span();
        if ((!plain_name && !evaluates_alone(declaration->property())) ||
            (!plain_value && !evaluates_alone(declaration->value())) ||
            declaration->block()) {
          return false;
        }
      }
      return true;
    }

  }

  Statement* Expand::visit(Block* node)
  {
    Recursion_Guard guard(*node, traces);
    std::optional<Frame_Scope> frame;
    if (!needs_no_frame(node)) frame.emplace(*this, environment(), false);
    if (node == reusable_body && !node->is_root() && node->tabs() == 0 && !node->group_end()) {
      return expand_reusable_body(node);
    }
    Block_Obj result = new Block(Span_Of{*node}, node->length(), node->is_root());
    target_block_stack.push_back(result);
    expand_block_children(node);
    target_block_stack.pop_back();
    return result.disown();
  }

  // The body holds only declarations, which append nothing themselves. While
  // each stands for itself the expanded block would be this one as it is:
  // the new block is made only at the first declaration that does not.
  Statement* Expand::expand_reusable_body(Block* node)
  {
    Saved_Flag reusing(reusing_declarations, true);
    target_block_stack.push_back(nullptr);
    Block_Obj result;
    for (size_t i = 0; i < node->length(); ++i) {
      Statement* child = node->elements()[i].ptr();
      Statement_Obj expanded = child->perform(this);
      if (!result) {
        if (expanded.ptr() == child) continue;
        result = new Block(Span_Of{*node}, node->length(), node->is_root());
        for (size_t j = 0; j < i; ++j) result->append(node->elements()[j]);
      }
      if (expanded) result->append(expanded);
    }
    target_block_stack.pop_back();
    if (!result) return node;
    return result.disown();
  }

  namespace {

    // The body of a rule that holds only declarations, or null.
    const Block* declarations_body(const Statement* node)
    {
      // Only a Ruleset carries this kind.
      if (node->statement_kind() != Statement_Kind::RULESET) return nullptr;
      const Block* block = static_cast<const Ruleset*>(node)->block();
      if (block == nullptr) return nullptr;
      for (const Statement_Obj& child : block->elements()) {
        if (!child || child->statement_kind() != Statement_Kind::DECLARATION) return nullptr;
      }
      return block;
    }

  }

  void Expand::expand_block_children(Block* block)
  {
    bool is_root = block->is_root();
    if (is_root) call_frame_stack.push_back(block);
    bool single_use = block == single_use_root;
    // Of the entries the expanded root of the entry sheet gets, the rules
    // with a settled body.
    size_t settled = 0;
    for (size_t i = 0; i < block->length(); ++i) {
      Statement* child = block->elements()[i].ptr();
      if (child == nullptr) continue;
      const Block* body = single_use ? declarations_body(child) : nullptr;
      if (body && child->refcount() == 1) {
        sole_rule = static_cast<const Ruleset*>(child);
        if (body->refcount() == 1) reusable_body = body;
      }
      Statement_Obj result = child->perform(this);
      reusable_body = nullptr;
      sole_rule = nullptr;
      // Of a rule at the top of the entry sheet, the expanded rule.
      Ruleset* rule = single_use && result && result->statement_kind() == Statement_Kind::RULESET
                        ? static_cast<Ruleset*>(result.ptr())
                        : nullptr;
      // One whose body came out empty, as one that only extends does, would
      // be dropped by the bubbling pass.
      if (rule && (!rule->body() || rule->body()->empty())) {
        result = nullptr;
        rule = nullptr;
      }
      if (result && target_block_stack.back()) target_block_stack.back()->append(result);
      // Only a rule of declarations can come out with a settled body.
      if (body) {
        if (rule && rule->settled_body()) {
          // What the bubbling pass gives a rule at the top, while the rule
          // is still in the cache.
          rule->tabs(0);
          rule->group_end(true);
          ++settled;
        }
        block->let_go(i);
      }
    }
    if (single_use) {
      Block* target = target_block_stack.back();
      if (target) target->entries_settled(settled != 0 && settled == target->length());
    }
    if (is_root) call_frame_stack.pop_back();
  }

  namespace {

    const char base_level_parent_message[] =
      "Base-level rules cannot contain the parent-selector-referencing character '&'.";

    bool any_entry_has_selectors(const Parent_Selector_Stack& stack)
    {
      for (const Selector_List_Obj& entry : stack) {
        if (entry && !entry->empty()) return true;
      }
      return false;
    }

    // The first "&" written by the author anywhere in the chains of the list.
    Parent_Selector* first_written_parent(const Selector_List* list)
    {
      for (const Complex_Selector_Obj& complex : list->elements()) {
        for (Complex_Selector* link = complex; link; link = link->tail()) {
          Compound_Selector* head = link->head();
          if (!head) continue;
          for (const Simple_Selector_Obj& simple : head->elements()) {
            Parent_Selector* parent = exact_cast<Parent_Selector>(simple.ptr());
            if (parent && parent->is_real_parent_ref()) return parent;
          }
        }
      }
      return nullptr;
    }

    // A copy of the list down to its compounds, the parts a media block is
    // set on; the simple selectors, which it does not reach, are shared.
    Selector_List_Obj copy_to_compounds(const Selector_List* list)
    {
      Selector_List_Obj copy = list->copy();
      for (size_t i = 0; i < copy->length(); ++i) {
        const Complex_Selector* chain = copy->at(i);
        if (!chain) continue;
        Complex_Selector_Obj first = chain->copy();
        for (Complex_Selector* link = first; link; link = link->tail()) {
          if (link->head()) link->set_head(link->head()->copy());
          if (link->tail()) link->set_tail(link->tail()->copy());
        }
        copy->set(i, first);
      }
      return copy;
    }

    bool same_span(const Source_Span& a, const Source_Span& b)
    {
      return a.position == b.position && a.offset == b.offset && a.path == b.path && a.source == b.source &&
             a.prefix == b.prefix && a.begin == b.begin && a.end == b.end;
    }

    // Whether every part of the list already carries the media block.
    bool media_blocks_are(const Selector_List* list, const Media_Block* media)
    {
      if (list->media_block() != media) return false;
      for (const Complex_Selector_Obj& complex : list->elements()) {
        for (const Complex_Selector* link = complex; link; link = link->tail()) {
          if (link->media_block() != media) return false;
          if (link->head() && link->head()->media_block() != media) return false;
        }
      }
      return true;
    }

  }

  namespace {

    bool held_alone(const Selector* selector) { return selector != nullptr && selector->refcount() == 1; }

    // Whether nothing but the list holds it and its parts down to the
    // compounds, so that a media block set on them reaches nothing else.
    bool held_alone_to_compounds(const Selector_List* list)
    {
      if (!held_alone(list)) return false;
      for (const Complex_Selector_Obj& complex : list->elements()) {
        for (const Complex_Selector* link = complex; link; link = link->tail()) {
          if (!held_alone(link) || (link->head() && !held_alone(link->head()))) return false;
        }
      }
      return true;
    }

    // Whether the link ends its chain and every part of it is held by its
    // holder alone, so that nothing else can see it change. A wrapped
    // selector's argument would be shared where its copy is a deep one.
    bool link_held_alone(const Complex_Selector* link)
    {
      const Compound_Selector* head = link->head();
      if (!held_alone(link) || link->tail() || !held_alone(head) || head->empty()) return false;
      for (const Simple_Selector_Obj& simple : head->elements()) {
        if (!held_alone(simple.ptr()) || simple->simple_type() == Simple_Selector::WRAPPED) return false;
      }
      return true;
    }

    // Whether the list is as a new one would be but for its members, span
    // and optional flag.
    bool has_fresh_fields(const Selector_List* list)
    {
      return !list->media_block() && !list->has_line_feed() && !list->has_line_break() && !list->is_delayed() &&
             !list->is_expanded() && !list->is_interpolant() && !list->schema();
    }

  }

  // A rule at the top of a sheet has the chain "& tail", with an implicit
  // "&" and no parent to put in: it evaluates to a new list holding a copy
  // of the tail that takes the line feed of the "&" link. The parsed list of
  // a rule that is let go after this becomes that list itself when nothing
  // else holds any part of it; null when it cannot. A member whose "&" is
  // only implied by its flag is that tail itself.
  Selector_List* Expand::taken_over_selector(Selector_List* parsed)
  {
    if (saved_without_rule_context || !held_alone(parsed) || parsed->length() != 1 || !has_fresh_fields(parsed)) {
      return nullptr;
    }
    if (!parent_selector_stack.empty()) {
      const Selector_List* top = parent_selector_stack.back().ptr();
      if (top && !top->empty()) return nullptr;
    }
    Complex_Selector* member = parsed->first();
    if (member->parent_implied()) {
      if (!link_held_alone(member) || exact_cast<Parent_Selector>(member->head()->first().ptr())) return nullptr;
      member->parent_implied(false);
      return parsed;
    }
    Complex_Selector_Obj lead = member;
    const Compound_Selector* head = lead->head();
    if (lead->refcount() != 2 || lead->combinator() != DESCENDANT_COMBINATOR || !head || head->length() != 1) {
      return nullptr;
    }
    const Parent_Selector* parent = exact_cast<Parent_Selector>(head->first().ptr());
    if (!parent || parent->is_real_parent_ref()) return nullptr;
    Complex_Selector* tail = lead->tail();
    if (!tail || !link_held_alone(tail) || exact_cast<Parent_Selector>(tail->head()->first().ptr())) return nullptr;
    tail->has_line_feed(lead->has_line_feed());
    parsed->set(0, tail);
    return parsed;
  }

  Statement* Expand::visit(Ruleset* node)
  {
    bool sole = node == sole_rule;
    sole_rule = nullptr;
    Saved_Flag saved_context(saved_without_rule_context, without_rule_context);

    if (inside_keyframes) {
      Block_Obj block = node->block() ? static_cast<Block*>(visit(node->block().ptr())) : nullptr;
      Keyframe_Rule_Obj keyframe = new Keyframe_Rule(node->pstate(), block);
      if (node->selector()) {
        parent_selector_stack.push_back(Selector_List_Obj());
        keyframe->set_selector(evaluate_selector(node->selector()));
        parent_selector_stack.pop_back();
      }
      return keyframe.disown();
    }

    Saved_Flag saved_without(without_rule_context, false);
    bool has_parent_selector = any_entry_has_selectors(parent_selector_stack);
    Selector_List* parsed = node->selector();
    Selector_List_Obj selector = sole && parsed ? taken_over_selector(parsed) : nullptr;
    if (!selector) selector = evaluate_selector(parsed);
    if (!selector) selector = new Selector_List(Span_Of{*node});

    Block* target = target_block_stack.back();
    if (node->is_root() || (target && target->is_root())) {
      Parent_Selector* written = parsed ? first_written_parent(parsed) : nullptr;
      if (written && !has_parent_selector) throw_syntax_error(base_level_parent_message, written->pstate(), traces);
    }
    else if ((selector->empty() || selector->has_parent_ref()) && selector->has_real_parent_ref() &&
             !has_parent_selector) {
      throw_syntax_error(base_level_parent_message, selector->pstate(), traces);
    }

    selector->strip_leading_parents();
    // The evaluated chains may share compounds with the parsed rule and with
    // other rules; a media block set on them must not reach those.
    Media_Block* media = media_context_stack.back();
    if (!media_blocks_are(selector, media)) {
      if (!held_alone_to_compounds(selector)) selector = copy_to_compounds(selector);
      selector->set_media_block(media);
    }
    parent_selector_stack.push_back(selector);

    Block* body = node->block();
    Block_Obj block = body ? static_cast<Block*>(visit(body)) : nullptr;
    if (sole) {
      // Nothing reads the parsed rule after this: it is made over into the
      // expanded one, with the fields a new rule starts with.
      node->set_selector(std::move(selector));
      node->set_block(std::move(block));
      node->group_end(false);
      node->note_settled_body();
      parent_selector_stack.pop_back();
      return node;
    }
    Ruleset* rule = new Ruleset(Span_Of{*node}, std::move(selector), std::move(block));
    rule->is_root(node->is_root());
    rule->tabs(node->tabs());
    rule->note_settled_body();
    parent_selector_stack.pop_back();
    return rule;
  }

  Statement* Expand::visit(Supports_Block* node)
  {
    Expression_Obj condition = evaluate(node->condition());
    Block_Obj block = node->block() ? static_cast<Block*>(visit(node->block().ptr())) : nullptr;
    return new Supports_Block(node->pstate(), Cast<Supports_Condition>(condition.ptr()), block);
  }

  List_Obj Expand::parse_media_queries(Media_Block* node, const Expression* evaluated)
  {
    // Interpolation may sit anywhere in a query: the evaluated text is parsed
    // again, so every query comes out as an ordinary one.
    Node_Text<Media_Block> key{ node, evaluated->to_string(context.print_options()) };
    const Source_Span& span = evaluated->pstate();
    auto found = parsed_media.find(key);
    if (found != parsed_media.end() && same_span(found->second.span, span)) return found->second.queries;
    const char* kept = context.keep_text(key.text);
    Parser parser = Parser::for_text(kept, &context, traces, span);
    List_Obj queries = parser.parse_media_query_list();
    // Enough for the media blocks of a large framework; a loop that makes
    // a new text each time would only fill memory.
    constexpr size_t most_kept = 4096;
    if (parsed_media.size() < most_kept) parsed_media[std::move(key)] = Parsed_Media{ node, span, queries };
    return queries;
  }

  Statement* Expand::visit(Media_Block* node)
  {
    Media_Block_Obj media = node->copy();
    context.kept_nodes.push_back(media);
    media->set_block(new Block(Span_Of{*node}));

    Expression_Obj evaluated = evaluate(node->media_queries());
    if (!evaluated) evaluated = new List(node->pstate(), 0, List_Separator::COMMA);
    List_Obj queries = parse_media_queries(node, evaluated);
    media->set_media_queries(queries);

    media_context_stack.push_back(media);
    Block_Obj block = node->block() ? static_cast<Block*>(visit(node->block().ptr())) : nullptr;
    Media_Block_Obj result = new Media_Block(node->pstate(), queries, block);
    media_context_stack.pop_back();
    result->tabs(node->tabs());
    return result.disown();
  }

  Statement* Expand::visit(At_Root_Block* node)
  {
    Expression_Obj query = node->query() ? evaluate(node->query()) : Expression_Obj(new At_Root_Query(node->pstate()));
    Saved_Flag saved_without(without_rule_context, true);
    Saved_Flag saved_keyframes(inside_keyframes, false);
    Block_Obj block = node->block() ? static_cast<Block*>(visit(node->block().ptr())) : nullptr;
    return new At_Root_Block(node->pstate(), block, Cast<At_Root_Query>(query.ptr()));
  }

  Statement* Expand::visit(Directive* node)
  {
    Saved_Flag saved_keyframes(inside_keyframes, node->is_keyframes());
    parent_selector_stack.push_back(Selector_List_Obj());
    Expression_Obj value = evaluate(node->value());
    Selector_List_Obj selector = evaluate_selector(node->selector());
    parent_selector_stack.pop_back();
    Block_Obj block = node->block() ? static_cast<Block*>(visit(node->block().ptr())) : nullptr;
    return new Directive(node->pstate(), node->keyword(), selector, block, value);
  }

  Statement* Expand::visit(Declaration* node)
  {
    // A plain name stays the text of the declaration's span.
    bool plain_name = node->property_spelled_by_span();
    String_Obj name;
    if (!plain_name) {
      Expression_Obj property = evaluate(node->property());
      name = Cast<String>(property.ptr());
      if (!name) {
        std::string text = property ? property->to_string(context.print_options()) : std::string();
        name = new String_Constant(node->property()->pstate(), text);
      }
    }
    // So does a plain value, which would evaluate to itself.
    bool plain_value = node->value_spelled_by_span();
    Expression_Obj value = plain_value ? nullptr : evaluate(node->value());
    Block* body = node->block();
    Block_Obj block;
    if (body) {
      // Only the rule's own declarations may stand for themselves.
      Saved_Flag nested(reusing_declarations, false);
      block = static_cast<Block*>(visit(body));
    }
    if (!block && !plain_value && (!value || (value->is_invisible() && !node->is_important()))) return nullptr;
    if (!plain_value && is_invalid_property_value(value.ptr())) made_invalid_value = true;
    // The parsed declaration is let go with its rule right after this.
    if (reusing_declarations && !block && !node->group_end() && node->refcount() == 1 &&
        (plain_name || name.ptr() == node->property().ptr()) &&
        (plain_value || value.ptr() == node->value().ptr())) {
      return node;
    }
    Declaration* result =
      plain_name ? new Declaration(Span_Of{*node}, Declaration::Property_In_Span(), std::move(value))
                 : new Declaration(node->is_important(), node->is_custom_property(), Span_Of{*node},
                                   std::move(name), std::move(value), std::move(block));
    result->tabs(node->tabs());
    result->is_indented(node->is_indented());
    return result;
  }

  Statement* Expand::visit_other(AST_Node* node) { return handle_other(node); }

  Statement* Expand::handle_other(AST_Node* node) { raise_unhandled_node(node); }

  void Expand::raise_unhandled_node(AST_Node* node)
  {
    throw_syntax_error("unknown internal error; please contact the Velmora maintainers", node->pstate(), traces);
  }

}
