/*
 * Replaces "&" in nested selectors by the selectors of the enclosing rule and edits the linked
 * chains that result. Each link of a chain has a head compound, a combinator and a tail. A list
 * resolves member by member; a member that implies a parent gets an "&" link in front, then
 * resolve_chain resolves the tail, next the head, and combines both with the parents found on the
 * stack. Parents and tails multiply, so one member can give several chains. append_chain and
 * join_suffix_tail change their own chain in place and are therefore called on fresh clones.
 */
#include "ast/selectors.hpp"
#include "ast/values.hpp"
#include "base/exceptions.hpp"

// Resolution never changes the selectors it reads: the parsed tree is
// resolved again for every use of a mixin or loop body, under other parents.

namespace Sass {

  namespace {

    // True for "&" alone, not for "&.a", and false for a missing or an empty head.
    bool is_lone_parent(const Compound_Selector* head)
    {
      return head != nullptr && head->length() == 1 && exact_cast<Parent_Selector>(head->first().ptr()) != nullptr;
    }

    // A copy of the head without its leading "&".
    Compound_Selector_Obj without_first(const Compound_Selector& head)
    {
      Compound_Selector_Obj rest = head.copy();
      rest->erase(0);
      return rest;
    }

    // Nothing changes a simple selector in place once it is parsed, so a
    // resolved chain may share them with the chains it was made from; only
    // a wrapped selector's list is changed later, and it is cloned.
    Compound_Selector* clone_sharing_simples(const Compound_Selector& head)
    {
      Compound_Selector* cloned = head.copy();
      for (size_t i = 0; i < cloned->length(); ++i) {
        const Simple_Selector* simple = cloned->at(i).ptr();
        if (simple->simple_type() == Simple_Selector::WRAPPED) cloned->set(i, simple->clone());
      }
      return cloned;
    }

    // Null means either an empty stack or an empty entry on top; callers treat the two alike.
    const Selector_List* top_of(const Parent_Selector_Stack& stack)
    {
      return stack.empty() ? nullptr : stack.back().ptr();
    }

    // The nearest non-null entry, from the top down.
    const Selector_List* nearest_of(const Parent_Selector_Stack& stack)
    {
      // Counts one above the index, because an unsigned index could not drop below zero to end the
      // loop.
      for (size_t i = stack.size(); i > 0; --i) {
        if (stack[i - 1]) return stack[i - 1].ptr();
      }
      return nullptr;
    }

  }

  // Gives new links and new head compounds down the whole chain by recursing into the tail. That
  // is what lets append_chain write into the end of a parent's clone without touching the parent
  // itself.
  Complex_Selector* Complex_Selector::resolution_clone() const
  {
    Complex_Selector* cloned = new Complex_Selector(*this, Bare_Copy());
    if (head_) cloned->head_ = clone_sharing_simples(*head_);
    if (tail_) cloned->tail_ = tail_->resolution_clone();
    cloned->reset_hash();
    return cloned;
  }

  Selector_List_Obj Selector_List::resolve_parents(const Parent_Selector_Stack& stack, Backtraces& traces,
                                                   bool implicit_parent)
  {
    // Handing back the same list, not a copy, lets head_with_resolved_wraps see that a wrapped
    // argument did not change.
    if (!has_parent_ref()) return this;
    Selector_List_Obj result = new Selector_List(Span_Of{*this}, length());
    for (const Complex_Selector_Obj& member : elements_) {
      // Under the parents "a, b" the member "& c" resolves to two chains, "a c" and "b c", which
      // are added in that order.
      Selector_List_Obj resolved = member->resolve_parents(stack, traces, implicit_parent);
      for (const Complex_Selector_Obj& complex : resolved->elements()) result->append(complex);
    }
    return result;
  }

  Selector_List_Obj Complex_Selector::resolve_parents(const Parent_Selector_Stack& stack, Backtraces& traces,
                                                      bool implicit_parent)
  {
    if (!parent_implied_) return resolve_chain(stack, traces, implicit_parent);
    // Without the implied parent the link is kept unresolved, and with it
    // this member: that one must not stand for an "&" once more.
    Complex_Selector_Obj tail = implicit_parent ? this : copy();
    // "b" with an implied parent is resolved as if it were "& b": the link made here has the "&"
    // as its head and the member as its tail.
    return implied_parent_link(tail)->resolve_chain(stack, traces, implicit_parent);
  }

  // Reads the first simple selector of the head, so the member must have a head that is not empty.
  Complex_Selector_Obj Complex_Selector::implied_parent_link(Complex_Selector* tail) const
  {
    // The span the parser gives such a link: the span of the member's first
    // simple selector, stretched past its end by its own extent.
    Source_Span span = head_->first()->pstate();
    size_t line = span.offset.line;
    span.offset = Offset(2 * line, line > 0 ? span.offset.column : 2 * span.offset.column);
    Compound_Selector_Obj head = new Compound_Selector(span, 1);
    head->set_own_media_block(media_block_);
    Parent_Selector_Obj parent = new Parent_Selector(span, false);
    parent->set_own_media_block(media_block_);
    head->append(parent);
    Complex_Selector_Obj link = new Complex_Selector(span, std::move(head), tail);
    link->set_own_media_block(media_block_);
    return link;
  }

  Selector_List_Obj Complex_Selector::resolve_chain(const Parent_Selector_Stack& stack, Backtraces& traces,
                                                    bool implicit_parent)
  {
    // With no implied parents wanted and no written "&" there is nothing to replace, so the chain
    // goes into the result uncopied.
    if (!implicit_parent && !has_real_parent_ref()) {
      Selector_List_Obj alone = new Selector_List(Span_Of{*this}, 1);
      alone->append(this);
      return alone;
    }
    // Whether a last link resolves to a list of just itself, as the steps
    // below would give; answers false where that would take resolving.
    auto resolves_to_itself = [&](const Complex_Selector* link) {
      if (link->tail_) return false;
      if (!implicit_parent && !link->has_real_parent_ref()) return true;
      const Compound_Selector* head = link->head_;
      if (!head || head->empty()) return true;
      if (exact_cast<Parent_Selector>(head->first().ptr())) return false;
      if (top_of(stack) == nullptr) return true;
      // A wrapped argument may hold an "&" of its own, and finding out what it becomes would take
      // resolving it.
      for (const Simple_Selector_Obj& simple : head->elements()) {
        if (exact_cast<Wrapped_Selector>(simple.ptr())) return false;
      }
      return true;
    };
    bool has_head = head_ && !head_->empty();
    bool leads_with_parent = has_head && exact_cast<Parent_Selector>(head_->first().ptr());
    const Selector_List* parents = nullptr;
    // Only an "&" at the front of the head asks for parents; otherwise parents stays null and the
    // head is handled further down.
    if (leads_with_parent) {
      parents = top_of(stack);
      // Past an empty entry only for a written "&".
      if (parents == nullptr) {
        // With a stack of "a" and then an empty entry, a written "& b" still finds "a", while an
        // implied "&" finds nothing and drops out.
        const Selector_List* nearest = nearest_of(stack);
        if (nearest != nullptr && head_->has_real_parent_ref()) parents = nearest;
      }
    }
    // A list that is there but has no members counts as no parents. It still differs from null
    // below, where wrapped arguments are resolved for the one and left alone for the other.
    bool has_parents = parents != nullptr && !parents->empty();
    // A leading "&" with no parent to put in drops out, and the tail is
    // cloned; a tail that resolves to itself is that clone's source as it is.
    if (leads_with_parent && !has_parents && tail_ && resolves_to_itself(tail_)) {
      // Passing null for the tails makes resolve_without_parents clone this link's own tail. With
      // no parents "& b" becomes "b" this way, without first building a list for "b".
      if (parents == nullptr) return resolve_without_parents(head_, nullptr);
      Compound_Selector_Obj head = head_with_resolved_wraps(parents, stack, traces, implicit_parent);
      return resolve_without_parents(head, nullptr);
    }
    Selector_List_Obj tails;
    // The tail is resolved before this head and under the same stack, so an "&" further down the
    // chain is replaced too and may give several tails. Without a tail the list stays null, which
    // the helpers below accept.
    if (tail_) tails = tail_->resolve_chain(stack, traces, implicit_parent);
    if (!has_head) return with_each_tail(tails);

    // A head that does not start with "&" can change only inside its wrapped selectors. If none
    // did, this link is used as it is; otherwise the new head goes on a copy.
    if (!leads_with_parent) {
      Compound_Selector_Obj head = head_with_resolved_wraps(top_of(stack), stack, traces, implicit_parent);
      if (head == head_) return with_each_tail(tails);
      Complex_Selector_Obj link = copy();
      link->set_head(head);
      return link->with_each_tail(tails);
    }

    // The head still starts with its "&" here; both functions below leave that first simple
    // selector out.
    Compound_Selector_Obj head = head_with_resolved_wraps(parents, stack, traces, implicit_parent);
    if (has_parents) return resolve_with_parents(head, parents, tails, traces);
    return resolve_without_parents(head, tails);
  }

  Compound_Selector_Obj Complex_Selector::head_with_resolved_wraps(const Selector_List* parents,
                                                                   const Parent_Selector_Stack& stack,
                                                                   Backtraces& traces, bool implicit_parent)
  {
    // The parents serve only as a test here: the arguments are resolved against the stack, and
    // with no parents they stay as written.
    if (parents == nullptr) return head_;
    Compound_Selector_Obj head = head_;
    for (size_t i = 0; i < head_->length(); ++i) {
      const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(head_->at(i).ptr());
      if (wrapped == nullptr) continue;
      Selector_List_Obj argument = wrapped->selector();
      if (!exact_cast<Selector_List>(argument.ptr())) continue;
      Selector_List_Obj resolved = argument->resolve_parents(stack, traces, implicit_parent);
      if (resolved == argument) continue;
      Wrapped_Selector_Obj replacement = wrapped->copy();
      replacement->set_selector(resolved);
      // The head is copied at the first replacement, and later ones go into the same copy. A head
      // without changes is returned itself, which resolve_chain checks for.
      if (head == head_) head = head_->copy();
      head->set(i, replacement);
    }
    return head;
  }

  // Joins every parent with every tail, tails in the outer loop: parents "a, b" and tails "x, y"
  // give "a x, b x, a y, b y", four chains. The parents must not be empty.
  Selector_List_Obj Complex_Selector::resolve_with_parents(const Compound_Selector_Obj& head,
                                                           const Selector_List* parents,
                                                           const Selector_List* tails, Backtraces& traces)
  {
    bool has_tails = tails != nullptr && !tails->empty();
    Selector_List_Obj result = new Selector_List(Span_Of{*this}, parents->length() * (has_tails ? tails->length() : 1));
    if (has_tails && head->length() == 1) {
      // The head is the "&" alone: the suffix would be this link with no
      // head, so its parts are joined without making it.
      for (const Complex_Selector_Obj& tail : tails->elements()) {
        for (const Complex_Selector_Obj& parent : parents->elements()) {
          Complex_Selector_Obj chain = parent->resolution_clone();
          // The tail is cloned for each parent as well, so that no two results share links that a
          // later change could reach.
          Complex_Selector_Obj cloned_tail = tail->resolution_clone();
          chain->pstate(Span_Of{*this});
          // The flag is only ever switched on, so a line feed the parent brought along stays.
          if (has_line_feed()) chain->has_line_feed(true);
          if (has_line_break()) chain->has_line_break(true);
          chain->join_suffix_tail(combinator_, reference_, cloned_tail);
          result->append(chain);
        }
      }
      return result;
    }
    if (has_tails) {
      for (const Complex_Selector_Obj& tail : tails->elements()) {
        for (const Complex_Selector_Obj& parent : parents->elements()) {
          Complex_Selector_Obj chain = parent->resolution_clone();
          Complex_Selector_Obj link = copy();
          link->set_tail(tail->resolution_clone());
          // For "&.x b" this link becomes ".x b", and append_chain then merges ".x" into the last
          // compound of the parent: "a" gives "a.x b".
          link->set_head(without_first(*head));
          // Must come before append_chain, which reports a failure at the chain's own span; this
          // way it points to the nested selector and not to the parent.
          chain->pstate(Span_Of{*this});
          chain->append_chain(link, traces);
          result->append(chain);
        }
      }
      return result;
    }
    for (const Complex_Selector_Obj& parent : parents->elements()) {
      // Without a tail nothing could follow a combinator that ends the parent, so "&" under "a >"
      // fails. With a tail, "& b" under the same parent gives "a > b".
      if (parent->last()->combinator() != DESCENDANT_COMBINATOR) {
        traces.push_back(Backtrace(pstate()));
        throw Exception::InvalidParent(parent, traces, this);
      }
      Complex_Selector_Obj chain = parent->resolution_clone();
      Complex_Selector_Obj link = copy();
      link->set_tail({});
      link->set_head(without_first(*head));
      // Cleared because append_chain copies the flag to the chain; here the parent's own line feed
      // is to decide.
      link->has_line_feed(false);
      chain->pstate(Span_Of{*this});
      chain->append_chain(link, traces);
      result->append(chain);
    }
    return result;
  }

  // No parent to put in: the "&" is dropped.
  Selector_List_Obj Complex_Selector::resolve_without_parents(const Compound_Selector* head,
                                                              const Selector_List* tails)
  {
    bool has_tails = tails != nullptr && !tails->empty();
    size_t rounds = has_tails ? tails->length() : 1;
    Selector_List_Obj result = new Selector_List(Span_Of{*this}, rounds);
    for (size_t i = 0; i < rounds; ++i) {
      // Without resolved tails the link's own tail is used, which is how the shortcut in
      // resolve_chain gets its single clone.
      const Complex_Selector* tail = has_tails ? tails->at(i).ptr() : tail_.ptr();
      if (tail && head->length() <= 1 && combinator_ == DESCENDANT_COMBINATOR) {
        // The link would be left without a head and skipped: only its line
        // feed would reach the tail.
        Complex_Selector_Obj cloned = tail->resolution_clone();
        // Assigned outright, so the tail loses a line feed of its own when this link has none,
        // just as in skip_empty_head_link.
        cloned->has_line_feed(has_line_feed());
        const Compound_Selector* cloned_head = cloned->head_;
        // A head with a simple selector other than a lone "&" is kept as it is.
        bool keeps_head = cloned_head != nullptr && !cloned_head->empty() && !is_lone_parent(cloned_head);
        if (keeps_head) result->append(cloned);
        else result->append(cloned->skip_empty_head_link());
        continue;
      }
      Complex_Selector_Obj link = copy();
      if (tail) link->set_tail(tail->resolution_clone());
      Compound_Selector_Obj rest;
      // "&.a" leaves ".a". For "&" alone rest stays null, and "& > b" becomes "> b", whose link
      // survives the skipping below because of its combinator.
      if (head->length() > 1) {
        rest = new Compound_Selector(head->pstate());
        for (size_t j = 1; j < head->length(); ++j) rest->append_simple(head->at(j));
      }
      link->set_head(rest);
      result->append(link->skip_empty_head_link());
    }
    return result;
  }

  // Merges the suffix's head into the last compound of this chain, then hooks on its combinator
  // and tail. The tail is not cloned here, so the caller has to pass one that nothing else uses.
  void Complex_Selector::append_chain(const Complex_Selector* suffix, Backtraces& traces)
  {
    Complex_Selector* end = last();
    Compound_Selector_Obj suffix_head = suffix->head();
    if (suffix->has_line_feed()) has_line_feed(true);
    if (suffix->has_line_break()) has_line_break(true);
    bool both_combined = end->combinator() != DESCENDANT_COMBINATOR &&
                         suffix->combinator() != DESCENDANT_COMBINATOR;

    // A suffix without a head has nothing to merge and goes straight to join_suffix_tail.
    if (suffix_head && !suffix_head->empty()) {
      if (both_combined) {
        traces.push_back(Backtrace(pstate()));
        throw Exception::InvalidParent(this, traces, suffix);
      }
      // The chain's own clone: its compounds are changed in place.
      Compound_Selector_Obj end_head = end->head();
      if (end_head && !end_head->empty()) {
        // In "&-b" the part after the "&" is an element selector named "-b"; under ".a" it extends
        // the last name to ".a-b" and does not become a selector of its own.
        const Element_Selector* suffix_name = exact_cast<Element_Selector>(suffix_head->first().ptr());
        const Simple_Selector* tip = end_head->last();
        bool takes_suffix = exact_cast<Class_Selector>(tip) || exact_cast<Id_Selector>(tip) ||
                            exact_cast<Element_Selector>(tip) || exact_cast<Placeholder_Selector>(tip);
        if (suffix_name && takes_suffix) {
          // Clones share their simple selectors with the chain they came from, so the renamed one
          // has to be a copy.
          Simple_Selector_Obj joined = tip->copy();
          joined->set_name(tip->name() + suffix_name->name());
          joined->pstate(Span_Of{*suffix_name});
          end_head->set(end_head->length() - 1, joined);
          end_head->pstate(Span_Of{*suffix_head});
          // Starts at 1, since the first one has gone into the joined name.
          for (size_t i = 1; i < suffix_head->length(); ++i) end_head->append_simple(suffix_head->at(i));
        } else {
          // Simple selectors are added one by one: ".a" and ".x" give ".a.x". A tip that cannot
          // take a suffix, such as a pseudo selector, also ends up here.
          for (const Simple_Selector_Obj& simple : suffix_head->elements()) end_head->append(simple);
        }
        end->set_head(end_head);
      } else if (end_head) {
        for (const Simple_Selector_Obj& simple : suffix_head->elements()) end_head->append(simple);
        end->set_head(end_head);
      }
    }

    join_suffix_tail(suffix->combinator(), suffix->reference_, suffix->tail());
  }

  void Complex_Selector::join_suffix_tail(Combinator_Kind combinator, String* reference, Complex_Selector* tail)
  {
    Complex_Selector* end = last();
    // One link holds one combinator. For "a >" followed by "+ b" a link without a head is put
    // between them to carry the "+".
    if (end->combinator() != DESCENDANT_COMBINATOR && combinator != DESCENDANT_COMBINATOR) {
      Complex_Selector_Obj link = new Complex_Selector(pstate(), {}, tail, reference);
      link->combinator(combinator);
      end->set_tail(link);
    } else {
      // A combinator already at the end wins over a descendant one: "a" with "> b" gives "a > b",
      // and "a >" with a plain "b" keeps its ">".
      if (end->combinator() == DESCENDANT_COMBINATOR) {
        end->combinator(combinator);
        end->set_reference(reference);
      }
      end->set_tail(tail);
    }
    // The change is at the end, but every link before it has that end in its tail, so the hashes
    // of the whole chain are dropped.
    reset_chain_hashes();
  }

  Selector_List_Obj Complex_Selector::with_each_tail(const Selector_List* tails)
  {
    bool has_tails = tails != nullptr && !tails->empty();
    Selector_List_Obj result = new Selector_List(Span_Of{*this}, has_tails ? tails->length() : 1);
    if (!has_tails) {
      result->append(this);
      return result;
    }
    for (const Complex_Selector_Obj& tail : tails->elements()) {
      // The tail is set at once: a clone of this link's own would be thrown away.
      Complex_Selector_Obj link = new Complex_Selector(*this, Bare_Copy());
      if (head_) link->head_ = clone_sharing_simples(*head_);
      // The tail is linked in and not cloned, so a result may share links with the parsed chain.
      // resolve_with_parents clones before it changes anything.
      link->set_tail(tail);
      result->append(link);
    }
    return result;
  }

  // Moves past links that have no head, or just "&", and a descendant combinator. Returns null
  // when the chain runs out. The result points into this chain, so the caller needs a handle on it
  // before letting the chain go.
  Complex_Selector* Complex_Selector::skip_empty_head_link()
  {
    Complex_Selector* link = this;
    while (true) {
      const Compound_Selector* head = link->head_;
      bool has_simple = head != nullptr && !head->empty() && !is_lone_parent(head);
      if (has_simple || link->combinator_ != DESCENDANT_COMBINATOR) return link;
      if (!link->tail_) return nullptr;
      // Writes into the next link, so this may be called only on a chain of the caller's own.
      link->tail_->has_line_feed(link->has_line_feed());
      link = link->tail_;
    }
  }

  // Combinators do not stop the walk, unlike in skip_empty_head_link: "& > b" gives the link of
  // "b". A link without a head is returned, as it is no lone "&".
  Complex_Selector* Complex_Selector::first_after_parents()
  {
    for (Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      if (!is_lone_parent(link->head_)) return link;
    }
    return nullptr;
  }

  // Cuts "a > b + c" down to "a > b" and returns the "+". On a chain of one link no compound goes;
  // its combinator is returned and reset.
  Combinator_Kind Complex_Selector::cut_last_compound()
  {
    Complex_Selector* link = this;
    while (link->tail_ && link->tail_->tail_) link = link->tail_;
    Combinator_Kind combinator = link->combinator_;
    // A combinator left on the last link would count as one still waiting for a tail.
    link->combinator_ = DESCENDANT_COMBINATOR;
    link->tail_ = nullptr;
    reset_chain_hashes();
    return combinator;
  }

  // Reverses cut_last_compound when given the cut part and the returned combinator. Any combinator
  // on the last link is overwritten, and the chain is stored without cloning.
  void Complex_Selector::attach_at_end(Complex_Selector_Obj chain, Combinator_Kind combinator)
  {
    Complex_Selector* end = last();
    end->tail_ = chain;
    end->combinator_ = combinator;
    reset_chain_hashes();
  }

  void Selector_List::strip_leading_parents()
  {
    // The loop variable refers to the slot in the list, so assigning to it swaps the entry and
    // leaves the old chain unchanged for others that hold it.
    for (Complex_Selector_Obj& member : elements_) {
      if (!is_lone_parent(member->head())) continue;
      // "& > b" keeps its first link with an emptied head, because that link carries the ">". "&
      // b" becomes "b", and a lone "&" without a tail stays.
      if (member->combinator() != DESCENDANT_COMBINATOR) {
        Complex_Selector_Obj stripped = member->copy();
        stripped->set_head(without_first(*member->head()));
        member = stripped;
      } else if (member->tail()) {
        Complex_Selector_Obj tail = member->tail()->copy();
        if (member->has_line_feed()) tail->has_line_feed(true);
        member = tail;
      }
    }
    clear_hash();
  }

}
