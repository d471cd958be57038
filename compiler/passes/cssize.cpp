/*
 * Flattens a stylesheet tree in one recursive walk. A visit answers the node itself, a new node, a
 * block whose entries the caller splices in, or null when the statement gives no output. A
 * statement that must leave its holder comes back as a Bubble; lift_bubbles then visits the
 * bubble's statement again one level further out, so it climbs step by step until it may stay.
 * That second visit decides by parent(), so a holder has to be off parent_stack before its bubbles
 * are lifted. Under single_use_root the walk also releases entries as it goes and reuses rules
 * through sole_held_.
 */
#include "passes/cssize.hpp"


#include "base/recursion_guard.hpp"
#include "context/context.hpp"

namespace Sass {

  namespace {

    // Tells the entries that must move out beside a rule from those that stay in its body. A null
    // entry counts as one that stays.
    bool is_liftable(const Statement* node)
    {
      if (node == nullptr) return false;
      // The commonest entry: a declaration is no rule and never bubbles.
      if (node->statement_kind() == Statement_Kind::DECLARATION) return false;
      return exact_cast<Ruleset>(node) || node->bubbles();
    }

    // A fresh node handed to a caller that takes it into a handle.
    template <class T>
    T* hand_over(SharedImpl<T>& node)
    {
      return node.disown();
    }

    Block_Obj fresh_block(const Source_Span& span) { return new Block(span); }

    // A null source counts as an empty one, so callers may pass a block that was never set.
    void append_entries(Block* target, const Block* source)
    {
      if (!source) return;
      for (const Statement_Obj& entry : source->elements()) target->append(entry);
    }

    // A visited entry goes into the output; a block that came back is
    // spliced in. Blocks carry no statement kind: a rule or declaration is no block.
    void append_result(Block* output, const Statement_Obj& result)
    {
      // The result must not be null: callers drop null answers first. The kind test comes before
      // the cast, so the common rules and declarations skip the cast.
      Block* block = result->statement_kind() == Statement_Kind::NONE ? exact_cast<Block>(result.ptr()) : nullptr;
      if (block) append_entries(output, block);
      else output->append(result);
    }

    bool is_empty_block(const Block_Obj& block) { return !block || block->empty(); }

    // How far ahead of the entry in hand a block's walk asks for entries.
    constexpr size_t entries_read_ahead = 16;

  }

  // `traces` is a reference to the context's own stack, so the context has to outlive this pass,
  // and what is pushed here shows there.
  Cssize::Cssize(Context& context)
    : traces(context.backtraces),
      print_options(context.print_options().output_style, context.options->options.precision)
  {
  }

  // The innermost open statement, or the outermost open block when no statement is open. A block
  // has no statement kind, so at the top level the callers' tests for a rule or a media holder
  // fail, and nothing bubbles there.
  Statement* Cssize::parent() const
  {
    if (!parent_stack.empty()) return parent_stack.back();
    return block_stack.empty() ? nullptr : block_stack.front();
  }

  // A missing block stays a null handle, which callers can tell apart from a block that was
  // visited and came out empty.
  Block_Obj Cssize::visit_block(const Block_Obj& block)
  {
    if (!block) return Block_Obj();
    return Cast<Block>(block->perform(this));
  }

  Statement* Cssize::visit(Block* node)
  {
    // The expander left each entry as the walk below would.
    if (node == single_use_root && node->entries_settled()) return node;
    Recursion_Guard guard(*node, traces);
    Block_Obj output = new Block(Span_Of{*node}, node->length(), node->is_root());
    block_stack.push_back(output.ptr());
    visit_children_into(node, output.ptr(), node == single_use_root);
    block_stack.pop_back();
    return hand_over(output);
  }

  void Cssize::visit_children_into(Block* source, Block* output, bool single_use)
  {
    for (size_t i = 0; i < source->length(); ++i) {
      // Of a large sheet's rules none is still in the cache, and this loop
      // reads little of each: the wait for the next is most of its time.
      size_t ahead = i + entries_read_ahead;
      // The bound keeps the read inside the vector: of 20 entries, only 0 to 3 ask ahead, for
      // entries 16 to 19.
      if (ahead < source->length()) __builtin_prefetch(source->elements()[ahead].ptr());
      // A plain pointer, because a handle would add to the reference count and the test for a sole
      // holder below would then fail.
      Statement* entry = source->elements()[i].ptr();
      if (!entry) continue;
      // Held by nothing but this root, which lets go of it right after.
      sole_held_ = single_use && entry->refcount() == 1 ? entry : nullptr;
      Trace* trace = entry->statement_kind() == Statement_Kind::NONE ? exact_cast<Trace>(entry) : nullptr;
      if (trace) {
        // What a trace's block gives is spliced here anyway: its entries go
        // straight into the output instead of a block of their own.
        bool sole = sole_held_ != nullptr;
        // Read into a local and cleared first: the walk of the trace's block sets sole_held_ anew
        // for each of its own entries.
        sole_held_ = nullptr;
        visit_trace_into(trace, output, sole);
        if (single_use) source->let_go(i);
        continue;
      }
      Statement_Obj result = entry->perform(this);
      sole_held_ = nullptr;
      // By now `result` holds what came back, which may be the entry itself, so giving up the
      // source's hold does not destroy it.
      if (single_use) source->let_go(i);
      if (result) append_result(output, result);
    }
  }

  void Cssize::visit_trace_into(Trace* trace, Block* output, bool single_use)
  {
    traces.push_back(Backtrace(trace->pstate()));
    // A plain pointer here too, so that a count of 1 below means the trace alone holds the block.
    if (Block* block = trace->block().ptr()) {
      Recursion_Guard guard(*block, traces);
      // A trace that nothing else holds passes its block on to be let go of.
      visit_children_into(block, output, single_use && block->refcount() == 1);
    }
    traces.pop_back();
  }

  // Copies only on change. While entries come back as themselves there is no output block; the
  // first that differs creates one and copies in the entries before it. With x, y, z where only y
  // changes, x is copied, y's result is added, and z is then appended as it came back. A null
  // entry, a dropped one and a trace all count as a change. With no change the answer is the body
  // itself.
  Block_Obj Cssize::visit_rule_body(Block* body)
  {
    // A new block would differ from the body in its tabs or group end.
    if (body->tabs() != 0 || body->group_end()) return Cast<Block>(body->perform(this));
    Recursion_Guard guard(*body, traces);
    Block_Obj output;
    block_stack.push_back(body);
    const auto& entries = body->elements();
    for (size_t i = 0; i < entries.size(); ++i) {
      Statement* entry = entries[i].ptr();
      Trace* trace = nullptr;
      Statement* visited = nullptr;
      if (entry && entry->statement_kind() == Statement_Kind::NONE) trace = exact_cast<Trace>(entry);
      if (!trace) {
        visited = entry ? visit_rule_entry(entry) : nullptr;
        // The body holds an entry that came back as it was.
        if (!output && visited && visited == entry) continue;
      }
      Statement_Obj result = visited;
      if (!output) {
        // The first entry that changed: the entries before it came back as they were.
        output = new Block(Span_Of{*body}, body->length(), body->is_root());
        for (size_t j = 0; j < i; ++j) output->append(entries[j]);
      }
      if (trace) visit_trace_into(trace, output.ptr(), false);
      else if (result) append_result(output.ptr(), result);
    }
    block_stack.pop_back();
    if (!output) return body;
    return output;
  }

  Statement* Cssize::visit_rule_entry(Statement* entry)
  {
    // Declarations, the commonest entries, are visited without a dispatch.
    if (entry->statement_kind() == Statement_Kind::DECLARATION) {
      if (Declaration* declaration = exact_cast<Declaration>(entry)) return visit(declaration);
    }
    return entry->perform(this);
  }

  // The two block walks splice a trace's entries without coming here; this serves a trace reached
  // by dispatch and gives its block instead.
  Statement* Cssize::visit(Trace* node)
  {
    traces.push_back(Backtrace(node->pstate()));
    Block_Obj result = visit_block(node->block());
    traces.pop_back();
    return hand_over(result);
  }

  Statement* Cssize::visit(Declaration* node)
  {
    Statement* holder = parent();
    // Set only when this property is nested in another one, whose name then becomes the prefix.
    Declaration* outer =
      holder && holder->statement_kind() == Statement_Kind::DECLARATION ? exact_cast<Declaration>(holder) : nullptr;
    // Nothing to rename or unnest: the fresh copy would equal the node.
    if (!outer && !node->block() && !node->group_end()) {
      bool visible = node->value_spelled_by_span() || (node->value() && !node->value()->is_invisible());
      return visible ? node : nullptr;
    }
    String_Obj property = node->property();
    if (outer) {
      // `family` inside `font` becomes `font-family`. The outer name has already been joined, so
      // `c` inside `b` inside `a` becomes `a-b-c`.
      property = new String_Constant(node->property()->pstate(),
                                     outer->property()->to_string() + "-" + node->property()->to_string());
      if (!outer->value()) node->tabs(outer->tabs() + 1);
    }
    Declaration_Obj result = new Declaration(node->is_important(), node->is_custom_property(), node->pstate(),
                                             property, node->value());
    result->is_indented(node->is_indented());
    result->tabs(node->tabs());

    // The new declaration goes on the stack, not the source node, because nested properties take
    // their prefix from it and need the full name.
    parent_stack.push_back(result.ptr());
    Block_Obj nested = visit_block(node->block());
    parent_stack.pop_back();

    bool visible = result->value() && !result->value()->is_invisible();
    if (nested && !nested->empty()) {
      // A property with both a value and a block, such as `font: 12px { family: x }`, puts its own
      // declaration ahead of the nested ones. Without a visible value only the nested ones go out.
      if (visible) nested->prepend(result);
      return hand_over(nested);
    }
    if (!visible) return nullptr;
    return hand_over(result);
  }

  Ruleset_Obj Cssize::rule_with_block(Ruleset* node, Block* block)
  {
    // A walk of a nested block clears sole_held_, so a rule may miss this branch although nothing
    // else holds it. It is then copied, which gives the same output.
    if (node == sole_held_) {
      // Nothing reads the expanded rule after this: it becomes the new rule
      // itself, with the fields a new one starts with.
      if (node->body() != block) node->set_block(block);
      node->tabs(0);
      node->group_end(false);
      return node;
    }
    Ruleset_Obj rule = new Ruleset(Span_Of{*node}, node->selector(), block);
    rule->is_root(node->is_root());
    return rule;
  }

  Statement* Cssize::hand_over_alone(Ruleset_Obj rule)
  {
    Statement* holder = parent();
    // Inside another rule the mark is left to that rule's visit, which sets it on the last of
    // everything it gives out.
    if (!holder || holder->statement_kind() != Statement_Kind::RULESET) rule->group_end(true);
    // Every caller splices a block result into its own block, so a block
    // around the rule would only be taken apart again.
    return hand_over(rule);
  }

  // Splits a rule's visited body into properties, which stay in the rule, and liftable entries,
  // which follow it as siblings. `a { color: red; b { top: 0 } }` gives the rule for `a` with its
  // color, then the inner rule one tab deeper. Properties written after a nested rule still go out
  // ahead of it.
  Statement* Cssize::visit(Ruleset* node)
  {
    // A settled body comes back as it is, with nothing to lift: the walk
    // below would only read it again, and a large sheet's bodies are no
    // longer in the cache.
    if (node->settled_body()) return hand_over_alone(rule_with_block(node, node->body()));
    // Statements in the body find this rule through parent(): media, supports and directive blocks
    // copy it into themselves when they bubble.
    parent_stack.push_back(node);
    Block_Obj block = node->block();
    // A body whose entries all come back as they were is kept, as a
    // declaration is: the rule takes it as the new block it would be given.
    Block_Obj visited_block = block ? visit_rule_body(block.ptr()) : Block_Obj(new Block(Span_Of{*node}));
    if (!visited_block) {
      parent_stack.pop_back();
      throw_syntax_error("Illegal nesting: Only properties may be nested beneath properties.",
                         block ? block->pstate() : node->pstate(), traces);
    }
    Ruleset_Obj rule = rule_with_block(node, visited_block.ptr());
    // Popped before lift_bubbles runs below, or the lifted statements would see this rule as their
    // parent again and bubble once more.
    parent_stack.pop_back();

    // Only properties: nothing to lift, and the visited block is the one the
    // rule would be given.
    bool any_liftable = false;
    for (const Statement_Obj& entry : visited_block->elements()) {
      if (is_liftable(entry.ptr())) {
        any_liftable = true;
        break;
      }
    }
    // An empty body does not leave here: it goes on with no properties and no rules, so the answer
    // is an empty block and the rule vanishes from the output.
    if (!any_liftable && !visited_block->empty() && !visited_block->is_root()) return hand_over_alone(rule);
    Source_Span span = visited_block->pstate();
    Block_Obj rules = fresh_block(span);
    Block_Obj properties = fresh_block(span);
    for (const Statement_Obj& entry : visited_block->elements()) {
      if (is_liftable(entry.ptr())) rules->append(entry);
      else properties->append(entry);
    }
    if (!properties->empty()) {
      rule->set_block(properties);
      // Only when the rule itself goes out do its lifted entries move one tab in; without
      // properties there is no rule for them to sit under.
      for (const Statement_Obj& entry : rules->elements()) entry->tabs(entry->tabs() + 1);
      rules->prepend(rule);
    }

    bool any_bubble = false;
    for (const Statement_Obj& entry : rules->elements()) {
      if (entry->statement_kind() == Statement_Kind::BUBBLE) {
        any_bubble = true;
        break;
      }
    }
    // Without a bubble, lifting would only copy the rules into a new block.
    Block_Obj result = any_bubble ? Block_Obj(lift_bubbles(rules.ptr(), nullptr)) : rules;
    if (!result->empty() && is_liftable(result->last().ptr()) &&
        (!parent() || parent()->statement_kind() != Statement_Kind::RULESET)) {
      result->last()->group_end(true);
    }
    return hand_over(result);
  }

  // Inside a rule the block bubbles with a copy of that rule in it. Directly inside another media
  // block it bubbles as it is, and lift_one_bubble merges the two queries. Anywhere else it is
  // visited in place, and then split around whatever bubbled up from its own block.
  Statement* Cssize::visit(Media_Block* node)
  {
    Statement* holder = parent();
    Statement_Kind kind = holder ? holder->statement_kind() : Statement_Kind::NONE;
    if (kind == Statement_Kind::RULESET) return wrap_media_bubble(node);
    if (kind == Statement_Kind::MEDIA) return new Bubble(node->pstate(), node);

    parent_stack.push_back(node);
    Media_Block_Obj media = new Media_Block(node->pstate(), node->media_queries(), visit_block(node->block()));
    media->tabs(node->tabs());
    parent_stack.pop_back();
    return lift_bubbles(media->block().ptr(), media.ptr());
  }

  Statement* Cssize::visit(Supports_Block* node)
  {
    // Tested before the holder, so an empty block is not wrapped or bubbled even inside a rule.
    if (is_empty_block(node->block())) return node;
    Statement* holder = parent();
    if (holder && holder->statement_kind() == Statement_Kind::RULESET) return wrap_supports_bubble(node);

    // Unlike a media block, this one bubbles only out of a rule. Inside a media or another
    // supports block it stays nested.
    parent_stack.push_back(node);
    Supports_Block_Obj supports = new Supports_Block(node->pstate(), node->condition(), visit_block(node->block()));
    supports->tabs(node->tabs());
    parent_stack.pop_back();
    return lift_bubbles(supports->block().ptr(), supports.ptr());
  }

  Statement* Cssize::visit(Directive* node)
  {
    if (is_empty_block(node->block())) return node;
    Statement* holder = parent();
    if (holder && holder->statement_kind() == Statement_Kind::RULESET) {
      // Keyframes bubble without a copy of the rule, since their entries are steps of an animation
      // and do not belong under a selector.
      if (node->is_keyframes()) return new Bubble(node->pstate(), node);
      return wrap_directive_bubble(node);
    }

    parent_stack.push_back(node);
    Directive_Obj directive = new Directive(node->pstate(), node->keyword(), node->selector(),
                                            visit_block(node->block()), node->value());
    parent_stack.pop_back();

    Block_Obj result = fresh_block(directive->pstate());
    // A directive whose entries all vanished is kept with an empty block. Lifting an empty block
    // finds no runs and makes no copy, so the directive would be lost; keyframes left empty do go
    // that way.
    if (is_empty_block(directive->block()) && !directive->is_keyframes()) {
      Source_Span span = directive->block() ? directive->block()->pstate() : directive->pstate();
      directive->set_block(fresh_block(span));
      result->append(directive);
    } else {
      Block_Obj lifted = lift_bubbles(directive->block().ptr(), directive.ptr());
      append_entries(result.ptr(), lifted.ptr());
    }
    return hand_over(result);
  }

  Statement* Cssize::visit(Keyframe_Rule* node)
  {
    if (is_empty_block(node->block())) return node;
    // This rule is not put on parent_stack, so its entries see the statement around it as their
    // parent.
    Keyframe_Rule_Obj rule = new Keyframe_Rule(node->pstate(), visit_block(node->block()));
    if (node->name()) rule->set_selector(node->name());
    return lift_bubbles(rule->block().ptr(), rule.ptr());
  }

  // Three cases, by which open statements the query excludes. If none, the contents are visited in
  // place. If the nearest holder is excluded, the block bubbles bare. If only one further out is,
  // it bubbles with a copy of the nearest holder inside. For `@media print { a { @at-root
  // (without: media) { color: red } } }` the rule `a` is copied in, the block climbs out of the
  // rule, then bare out of the media block, and there its contents are visited.
  Statement* Cssize::visit(At_Root_Block* node)
  {
    bool leaves_any = false;
    for (Statement* entry : parent_stack) {
      if (node->excludes(entry)) leaves_any = true;
    }
    if (!leaves_any && node->block()) {
      Block_Obj result = visit_block(node->block());
      for (const Statement_Obj& entry : result->elements()) {
        // The block itself leaves no node in the output, so its tabs and group end pass to the
        // statements that take its place.
        if (is_liftable(entry.ptr())) entry->tabs(entry->tabs() + node->tabs());
      }
      if (!result->empty() && is_liftable(result->last().ptr())) result->last()->group_end(node->group_end());
      return hand_over(result);
    }
    if (node->excludes(parent())) return new Bubble(node->pstate(), node);
    return wrap_at_root_bubble(node);
  }

  Statement* Cssize::visit(Null*) { return nullptr; }

  // Statements without a visit of their own go through unchanged; a node that is no statement
  // gives null and so is dropped.
  Statement* Cssize::visit_other(AST_Node* node) { return Cast<Statement>(node); }

  // The enclosing rule, copied with its selector and tabs, holding `entries`.
  Ruleset* Cssize::copy_parent_rule_with(Block* entries)
  {
    // The cast is unchecked: callers must have found that parent() is a rule.
    Ruleset* holder = static_cast<Ruleset*>(parent());
    Source_Span span = holder->block() ? holder->block()->pstate() : holder->pstate();
    Block_Obj block = fresh_block(span);
    // The entries go in unvisited. They are visited when the bubble around them is lifted.
    append_entries(block.ptr(), entries);
    Ruleset* copy = new Ruleset(Span_Of{*holder}, holder->selector(), block);
    copy->tabs(holder->tabs());
    return copy;
  }

  // Turns `a { @media print { color: red } }` inside out: the bubble holds the media block, which
  // holds a copy of `a` with the color.
  Bubble* Cssize::wrap_media_bubble(Media_Block* m)
  {
    Statement_Obj rule = copy_parent_rule_with(m->block().ptr());
    Block_Obj block = fresh_block(m->block() ? m->block()->pstate() : m->pstate());
    block->append(rule);
    Media_Block_Obj media = new Media_Block(m->pstate(), m->media_queries(), block);
    media->tabs(m->tabs());
    return new Bubble(media->pstate(), media);
  }

  Bubble* Cssize::wrap_supports_bubble(Supports_Block* m)
  {
    Statement_Obj rule = copy_parent_rule_with(m->block().ptr());
    Block_Obj block = fresh_block(m->block() ? m->block()->pstate() : m->pstate());
    block->append(rule);
    Supports_Block_Obj supports = new Supports_Block(m->pstate(), m->condition(), block);
    supports->tabs(m->tabs());
    return new Bubble(supports->pstate(), supports);
  }

  Bubble* Cssize::wrap_directive_bubble(Directive* m)
  {
    Statement* holder = parent();
    Has_Block_Obj copy = static_cast<Has_Block*>(holder->copy());
    Block_Obj inner = fresh_block(holder->pstate());
    append_entries(inner.ptr(), m->block().ptr());
    // The copy stands for the rule around the directive's entries alone, so the rule's other
    // entries must not come along.
    copy->set_block(inner);
    Block_Obj block = fresh_block(m->block() ? m->block()->pstate() : m->pstate());
    block->append(copy);
    Directive_Obj directive = new Directive(m->pstate(), m->keyword(), m->selector(), block, m->value());
    return new Bubble(directive->pstate(), directive);
  }

  Bubble* Cssize::wrap_at_root_bubble(At_Root_Block* m)
  {
    if (!m->block()) return nullptr;
    Block_Obj block = fresh_block(m->block()->pstate());
    if (Has_Block* holder = Cast<Has_Block>(parent())) {
      Has_Block_Obj copy = static_cast<Has_Block*>(holder->copy());
      Block_Obj inner = fresh_block(holder->pstate());
      append_entries(inner.ptr(), m->block().ptr());
      copy->set_block(inner);
      block->append(copy);
    }
    // The query is passed on, as the next visit tests it against the statements still open further
    // out.
    At_Root_Block_Obj at_root = new At_Root_Block(m->pstate(), block, m->query());
    return new Bubble(at_root->pstate(), at_root);
  }

  // Groups neighbours of the same sort and keeps their order: two rules, two bubbles and a rule
  // give three runs, flagged false, true, false. An empty block gives no runs.
  Cssize::Bubble_Runs Cssize::split_bubble_runs(Block* block)
  {
    Bubble_Runs runs;
    for (const Statement_Obj& entry : block->elements()) {
      bool is_bubble = exact_cast<Bubble>(entry.ptr()) != nullptr;
      if (runs.empty() || runs.back().first != is_bubble) {
        runs.emplace_back(is_bubble, fresh_block(entry->pstate()));
      }
      runs.back().second->append(entry);
    }
    return runs;
  }

  // Flattens to any depth: a block of x and a block of y and a block of z becomes x, y, z. The
  // source is not changed.
  Block* Cssize::splice_nested_blocks(Block* block)
  {
    Block_Obj result = new Block(Span_Of{*block}, 0, block->is_root());
    for (const Statement_Obj& entry : block->elements()) {
      if (Block* nested = exact_cast<Block>(entry.ptr())) {
        Block_Obj spliced = splice_nested_blocks(nested);
        append_entries(result.ptr(), spliced.ptr());
      } else {
        result->append(entry);
      }
    }
    return hand_over(result);
  }

  // Unwraps one bubble at the level of `children` and visits its statement
  // there; answers the spliced output (null when it produced nothing).
  Block* Cssize::lift_one_bubble(Bubble* bubble, Block* children, Has_Block* parent_node, bool& produced)
  {
    produced = false;
    // A copy: the expander's statements stay as they were.
    Statement_Obj statement = static_cast<Statement*>(bubble->node()->copy());
    Media_Block* inner = exact_cast<Media_Block>(statement.ptr());
    Media_Block* outer = exact_cast<Media_Block>(parent_node);
    // Equal queries are left alone, since merging them would only repeat their conditions.
    if (inner && outer && !(*inner->media_queries() == *outer->media_queries())) {
      List_Obj merged = merge_media_lists(inner, outer);
      // `produced` is still false here, so entries after the dropped bubble join the same parent
      // copy as those before it.
      if (merged->empty()) return nullptr;
      inner->set_media_queries(merged);
    }
    statement->tabs(statement->tabs() + bubble->tabs());
    statement->group_end(bubble->bubble_group_end());

    Statement_Obj result = statement->perform(this);
    if (!result) return nullptr;
    // The visit may answer one statement or a block. Put into a block first, both are flattened by
    // the same call.
    Block_Obj holder = new Block(Span_Of{*children}, children->length(), children->is_root());
    holder->append(result);
    Block_Obj spliced = splice_nested_blocks(holder.ptr());
    produced = !spliced->empty();
    Block_Obj wrapper = new Block(Span_Of{*children}, children->length(), children->is_root());
    wrapper->append(spliced);
    return hand_over(wrapper);
  }

  // Puts bubbles beside their parent while keeping the source order. For a media block holding a,
  // a bubble, and b, the output is a copy with a, the lifted statement, and a second copy with b.
  // With a null parent the entries between bubbles go out unwrapped.
  Block* Cssize::lift_bubbles(Block* children, Has_Block* parent_node)
  {
    Block_Obj result = fresh_block(children->pstate());
    Has_Block_Obj previous_copy;
    for (const auto& run : split_bubble_runs(children)) {
      if (!run.first) {
        if (!parent_node) {
          result->append(run.second);
        } else if (previous_copy) {
          // The bubbles since the last copy gave nothing, so nothing stands between: these entries
          // join that copy, and the parent is not split in two.
          append_entries(previous_copy->block().ptr(), run.second.ptr());
        } else {
          previous_copy = static_cast<Has_Block*>(parent_node->copy());
          previous_copy->set_block(run.second);
          previous_copy->tabs(parent_node->tabs());
          result->append(previous_copy);
        }
        continue;
      }
      for (const Statement_Obj& entry : run.second->elements()) {
        bool produced = false;
        Block_Obj lifted = lift_one_bubble(static_cast<Bubble*>(entry.ptr()), children, parent_node, produced);
        if (lifted) result->append(lifted);
        // Output now follows the last copy, so later entries need a new one; adding them to the
        // old copy would move them ahead of the lifted statement.
        if (produced) previous_copy = Has_Block_Obj();
      }
    }
    Block_Obj spliced = splice_nested_blocks(result.ptr());
    return hand_over(spliced);
  }

  // Empty text means that the query names no type, as in `(min-width: 1px)`.
  std::string Cssize::media_type_text(Media_Query* query) const
  {
    if (!query->media_type()) return "";
    return query->media_type()->to_string(print_options);
  }

  // Pairs each inner query with each outer one, inner ones first: `a, b` inside `c, d` tries a
  // with c, a with d, b with c, then b with d.
  List* Cssize::merge_media_lists(Media_Block* inner, Media_Block* outer)
  {
    const List_Obj& inner_queries = inner->media_queries();
    const List_Obj& outer_queries = outer->media_queries();
    List_Obj result = new List(inner_queries->pstate(), inner_queries->length(), List_Separator::COMMA);
    for (const Expression_Obj& i : inner_queries->elements()) {
      for (const Expression_Obj& o : outer_queries->elements()) {
        Media_Query* q1 = Cast<Media_Query>(i.ptr());
        Media_Query* q2 = Cast<Media_Query>(o.ptr());
        if (!q1 || !q2) continue;
        Expression_Obj merged = merge_two_media_queries(q1, q2);
        result->append(merged);
      }
    }
    return hand_over(result);
  }

  // Builds the query that matches where both do, or null when the types and modifiers rule that
  // out. q1 is the inner query, q2 the outer one.
  Media_Query* Cssize::merge_two_media_queries(Media_Query* q1, Media_Query* q2)
  {
    auto modifier = [](const Media_Query* q) -> std::string {
      if (q->is_restricted()) return "only";
      if (q->is_negated()) return "not";
      return "";
    };
    std::string m1 = modifier(q1), m2 = modifier(q2);
    std::string t1 = media_type_text(q1), t2 = media_type_text(q2);
    // A query without a type takes the other's, so `(min-width: 1px)` inside `screen` is compared
    // as screen with screen.
    if (t1.empty()) t1 = t2;
    if (t2.empty()) t2 = t1;

    std::string type, mod;
    bool not1 = m1 == "not", not2 = m2 == "not";
    if (not1 != not2) {
      // `not screen` inside `screen` can match nothing. With different types the plain query wins,
      // as it already implies the negated one: `not print` inside `screen` gives `screen`.
      if (t1 == t2) return nullptr;
      type = not1 ? t2 : t1;
      mod = not1 ? m2 : m1;
    } else if (not1) {
      // Two different negated types, such as `not screen` and `not print`, cannot be written as
      // one query.
      if (t1 != t2) return nullptr;
      type = t1;
      mod = "not";
    } else {
      if (t1 != t2) return nullptr;
      type = t1;
      // `only` survives from either side: `only screen` inside `screen` stays `only screen`.
      mod = m1.empty() ? m2 : m1;
    }

    Media_Query_Obj result = new Media_Query(q1->pstate(), String_Obj(), q1->length() + q2->length(),
                                             mod == "not", mod == "only");
    if (!type.empty()) result->set_media_type(new String_Quoted(q1->pstate(), type));
    // Outer conditions come first, so the merged query reads from the outside in, as the blocks
    // were nested.
    for (const Media_Query_Expression_Obj& e : q2->elements()) result->append(e);
    for (const Media_Query_Expression_Obj& e : q1->elements()) result->append(e);
    return hand_over(result);
  }

}
