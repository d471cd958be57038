/*
 * Rewrites the selectors of a stylesheet's rules so that each rule whose selector holds an
 * extended compound also applies to the extenders. A walk over the blocks hands each rule's list
 * to extend_ruleset, which answers from a memo or extends the list one complex selector at a time.
 * For that, extend_complex and extend_compound call each other along the chain of extenders, and
 * the pieces are woven back into whole selectors. Memos, the seen set and the depth and result
 * counters live in the Extend object and are shared by all its rules.
 * Selector_List::register_extensions has to fill the map before the walk, because memoised answers
 * are not computed again. Unmatched extends are reported once the root block is done, from marks
 * left during the walk.
 */
#include "passes/extend.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "base/exceptions.hpp"
#include "base/paths.hpp"
#include "passes/extend_errors.hpp"
#include "passes/remove_placeholders.hpp"
#include "base/recursion_guard.hpp"
#include "passes/weave.hpp"

namespace Sass {

  namespace {

    // Gives "NULL" for a null node, so that report_unmatched_extend can build its message even
    // when a registration has no extender or target.
    std::string text_of(const AST_Node* node)
    {
      return node ? node->to_string(Print_Options()) : "NULL";
    }

    // Adds one level of nesting. weave_extensions applies it twice to a combinator, which makes a
    // choice with one sequence that holds one item.
    Node collection_holding(const Node& item)
    {
      Node node = Node::make_collection();
      node.items().push_back(item);
      return node;
    }

    struct Node_Hash {
      size_t operator()(const Node& node) const { return node_hash(node); }
    };

    // The chain as new links that share the heads and tails' heads, so that
    // heads can be replaced without touching a chain held elsewhere.
    Complex_Selector_Obj copy_links(const Complex_Selector* chain)
    {
      Complex_Selector_Obj first = chain->copy();
      // Each tail is replaced by its copy before the loop steps onto it, so every link written to
      // is already a new one. The chain must not be null.
      for (Complex_Selector* link = first.ptr(); link->tail(); link = link->tail().ptr()) {
        link->set_tail(link->tail()->copy());
      }
      return first;
    }

    bool wraps_a_list(const Compound_Selector* head)
    {
      for (const Simple_Selector_Obj& simple : head->elements()) {
        const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(simple.ptr());
        if (wrapped && exact_cast<Selector_List>(wrapped->selector().ptr())) return true;
      }
      return false;
    }

    // Adds the sources to the source set of every head of the chain. Every
    // source is a clone made once when it is first filed: a clone has no
    // sources of its own, so no chain can reach itself through a source,
    // and clones already filed are shared from set to set.
    void add_sources(Complex_Selector* chain, const Complex_Selector_Set& sources)
    {
      for (Complex_Selector* link = chain; link; link = link->tail().ptr()) {
        Compound_Selector* head = link->head().ptr();
        if (!head) continue;
        // Into an empty set a copy does, without comparing the members.
        if (static_cast<const Compound_Selector*>(head)->sources().empty()) head->sources() = sources;
        else head->sources().insert(sources.begin(), sources.end());
      }
    }

    // A sequence as a chain has a leading "&" link and at least a link per
    // selector, and a chain longer than another never superselects it: the
    // test of most sequences needs no chain built.
    bool short_enough_to_cover(const Node& sequence, size_t length)
    {
      // For ".a > .b" the count is 3, the leading link and two selectors, so against a chain of
      // length 2 the answer is false. Combinators add nothing, as a chain keeps them on its links.
      size_t links = 1;
      for (const Node& item : sequence.items()) {
        if (item.is_selector()) ++links;
      }
      return links <= length;
    }

    // Names read eight letters at a time; a name of eight or more ends with
    // its last eight letters, read over the word before.
    size_t name_hash(const std::string& name, size_t seed)
    {
      // An eleven-letter name is read as bytes 0 to 7 and then 3 to 10, so no read passes the end.
      // The words are read in the machine's byte order, so the values hold only within one
      // process. Overflow wraps, as the arithmetic is unsigned.
      const char* letters = name.data();
      size_t length = name.size();
      uint64_t h = (seed + length) * 0x9e3779b97f4a7c15u;
      auto mix = [&h](uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdu;
        h ^= h >> 32;
      };
      // Up to seven letters fit into one word without pushing any out. The cast to unsigned char
      // keeps a letter above 127 from spreading its sign over the letters already shifted in.
      if (length < 8) {
        uint64_t word = 0;
        for (size_t i = 0; i < length; ++i) word = word << 8 | static_cast<unsigned char>(letters[i]);
        mix(word);
        return h;
      }
      uint64_t word;
      size_t i = 0;
      for (; i + 8 <= length; i += 8) {
        std::memcpy(&word, letters + i, 8);
        mix(word);
      }
      if (i < length) {
        std::memcpy(&word, letters + length - 8, 8);
        mix(word);
      }
      return h;
    }

    // Adds `compound` to the seen set for the life of the object.
    class Seen_Scope {
    public:
      Seen_Scope(Compound_Seen_Set& seen, const Compound_Selector_Obj& compound)
        : seen_(seen), added_(seen.add(compound)) {}
      ~Seen_Scope()
      {
        // When an equal compound was held already, an outer scope owns it and will remove it.
        // Since the last compound is the one dropped, scopes on one set must end in the reverse
        // order of their start.
        if (added_) seen_.drop_last();
      }
      Seen_Scope(const Seen_Scope&) = delete;
      Seen_Scope& operator=(const Seen_Scope&) = delete;

    private:
      Compound_Seen_Set& seen_;
      bool added_;
    };

    // Counts one step of an extend chain for the life of the object. A step that reaches
    // max_extend_depth exactly is still allowed; the next one throws.
    class Chain_Step {
    public:
      explicit Chain_Step(size_t& depth) : depth_(depth)
      {
        if (++depth_ > max_extend_depth) {
          // The destructor does not run when a constructor throws, so the count is taken back by
          // hand.
          --depth_;
          throw Extend_Limit_Error("An @extend chain is more than " + std::to_string(max_extend_depth) +
                                   " steps long");
        }
      }
      ~Chain_Step() { --depth_; }
      Chain_Step(const Chain_Step&) = delete;
      Chain_Step& operator=(const Chain_Step&) = delete;

    private:
      size_t& depth_;
    };

    // The quick answers come first: the same object, then a single member on each side, which
    // compares directly. Only longer compounds need the full comparison.
    bool same_compound(const Compound_Selector* a, const Compound_Selector* b)
    {
      if (a == b) return true;
      if (a->length() == 1 && b->length() == 1) return *a->first() == *b->first();
      return *a == *b;
    }

    // Complex_Selector::operator== with same_compound for the heads.
    bool same_complex(const Complex_Selector* l, const Complex_Selector* r)
    {
      for (; l && r; l = l->tail().ptr(), r = r->tail().ptr()) {
        const Compound_Selector* lh = l->head().ptr();
        const Compound_Selector* rh = r->head().ptr();
        // A missing head and an empty head count as equal. List_Memo_Hash agrees, as both add
        // nothing to a link's members.
        bool heads_match = (lh == nullptr || rh == nullptr)
          ? (lh == nullptr || lh->empty()) && (rh == nullptr || rh->empty())
          : same_compound(lh, rh);
        if (!heads_match || l->combinator() != r->combinator()) return false;
      }
      // The loop ends with the shorter chain, so both must have run out here; otherwise ".a" would
      // equal ".a .b".
      return l == nullptr && r == nullptr;
    }

  }

  // Sums are used where order must not matter and multiplication where it must: ".a, .b" and ".b,
  // .a" hash alike, as do ".a.b" and ".b.a", while the links of ".a .b" and ".b .a" are mixed in
  // by position. Lists that List_Memo_Equal calls equal have to hash alike, or find would miss
  // them.
  size_t List_Memo_Hash::operator()(const Selector_List_Obj& list) const
  {
    if (!list) return 0;
    size_t sum = 0;
    for (const Complex_Selector_Obj& complex : list->elements()) {
      size_t h = 0;
      for (const Complex_Selector* link = complex; link; link = link->tail().ptr()) {
        size_t members = 0;
        if (const Compound_Selector* head = link->head().ptr()) {
          for (const Simple_Selector_Obj& simple : head->elements()) {
            size_t one = name_hash(simple->name(), static_cast<size_t>(simple->simple_type()));
            members += one * 2654435761u;
          }
        }
        h = (h * 1000003u) ^ (members + link->combinator());
      }
      sum += h;
    }
    return sum;
  }

  bool List_Memo_Equal::operator()(const Selector_List_Obj& a, const Selector_List_Obj& b) const
  {
    if (!a || !b) return !a && !b;
    if (a.ptr() == b.ptr()) return true;
    if (a->length() == 1 && b->length() == 1 && a->first() && b->first()) {
      return same_complex(a->first().ptr(), b->first().ptr());
    }
    return *a == *b;
  }

  List_Memo::Entry* List_Memo::find(const List_Memo_Key& key)
  {
    // Before the first add there are no slots, and slot_of would compute a mask from a size of
    // zero.
    if (slots_.empty()) return nullptr;
    uint32_t number = slots_[slot_of(key)];
    return number ? &entries_[number - 1] : nullptr;
  }

  // With 16 slots the eighth entry still goes in, as 8 * 2 is not above 16; the ninth gives 18 and
  // doubles the index first. The slot is looked up after growing, because a slot number from the
  // smaller index would be wrong in the larger one.
  void List_Memo::add(const List_Memo_Key& key, const Selector_List_Obj& answer)
  {
    // At most half the slots taken keeps the probes short.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    size_t slot = slot_of(key);
    // An equal list filed earlier keeps its entry and its answer.
    if (slots_[slot]) return;
    entries_.emplace_back(key, answer);
    slots_[slot] = static_cast<uint32_t>(entries_.size());
  }

  // The mask works as a remainder because the number of slots is a power of two, 16 doubled each
  // time. The probe ends because add keeps at least half of the slots empty. Stored hashes are
  // compared first, so the costly list comparison runs only when they agree.
  size_t List_Memo::slot_of(const List_Memo_Key& key) const
  {
    size_t mask = slots_.size() - 1;
    for (size_t slot = (key.hash ^ key.hash >> 29) & mask;; slot = (slot + 1) & mask) {
      uint32_t number = slots_[slot];
      if (number == 0) return slot;
      const List_Memo_Key& filed = entries_[number - 1].first;
      if (filed.hash == key.hash && List_Memo_Equal()(filed.list, key.list)) return slot;
    }
  }

  // Refills the index from the hashes stored with the entries. The lists need no comparing here,
  // since add never files two equal ones, and the entries themselves stay in place.
  void List_Memo::grow()
  {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
    size_t mask = slots_.size() - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
      size_t hash = entries_[e].first.hash;
      size_t slot = (hash ^ hash >> 29) & mask;
      while (slots_[slot]) slot = (slot + 1) & mask;
      slots_[slot] = static_cast<uint32_t>(e + 1);
    }
  }

  // The pairs (A, .x), (B, .y), (A, .z) become A with .x and .z, then B with .y. The index holds
  // group numbers and not pointers, because the groups move when their vector grows.
  Extender_Groups group_pairs_by_extender(const std::vector<Extension_Map::Extension>& pairs)
  {
    Extender_Groups groups;
    // Group numbers by hash; equal hashes are told apart by equality, so
    // that two extenders never share a group by a hash collision.
    std::unordered_multimap<uint32_t, size_t> by_hash;
    for (const Extension_Map::Extension& pair : pairs) {
      const Complex_Selector_Obj& extender = pair.first;
      uint32_t hash = extender ? extender->hash() : 0;
      // The number of groups so far stands for "not found", and is also the number a new group
      // will get.
      size_t found = groups.size();
      auto range = by_hash.equal_range(hash);
      for (auto it = range.first; it != range.second; ++it) {
        if (Node_Key_Equal<Complex_Selector>()(groups[it->second].first, extender)) {
          found = it->second;
          break;
        }
      }
      if (found == groups.size()) {
        by_hash.emplace(hash, groups.size());
        groups.emplace_back(extender, std::vector<Extension_Map::Extension>());
      }
      groups[found].second.push_back(pair);
    }
    return groups;
  }

  // The map is held by reference, so it has to outlive this object.
  Extend::Extend(Extension_Map& map) : map_(map), complex_memo_(8)
  {
    complex_memo_.max_load_factor(1.0f);
  }

  // Null is a real key here, for lists outside any media block, and last_media_ also starts as
  // null. That is why last_memo_ is tested as well: it tells whether any memo has been looked up
  // yet. Pointers to the elements of an unordered_map stay valid when it grows.
  List_Memo& Extend::list_memo(const Media_Block* media)
  {
    // Rules come in runs of one media block; the memos stay where they are.
    if (last_memo_ && media == last_media_) return *last_memo_;
    auto found = list_memos_.find(media);
    if (found == list_memos_.end()) found = list_memos_.emplace(media, List_Memo()).first;
    last_media_ = media;
    last_memo_ = &found->second;
    return found->second;
  }

  void Extend::visit_block(Block* block)
  {
    if (!block) return;
    Recursion_Guard guard(*block, traces ? *traces : no_traces_);
    for (const Statement_Obj& entry : block->elements()) {
      // Declarations have no selector to extend and no rules inside, so they are passed over
      // without a virtual call.
      if (entry && entry->statement_kind() != Statement_Kind::DECLARATION) entry->perform(this);
    }
  }

  void Extend::visit(Block* node)
  {
    visit_block(node);
    // Only the root block reports. At the end of a nested block, a target may still be waiting to
    // be found in a later rule.
    if (node->is_root()) report_unmatched_extend();
  }

  void Extend::visit(Ruleset* node)
  {
    extend_ruleset(node);
    visit_block(node->block().ptr());
  }

  void Extend::visit(Media_Block* node) { visit_block(node->block().ptr()); }

  void Extend::visit(Supports_Block* node) { visit_block(node->block().ptr()); }

  void Extend::visit(Directive* node) { visit_block(node->block().ptr()); }

  // Throws for the first registration whose target was neither marked by extend_compound nor
  // declared optional. With ".a" extending a ".b" that occurs nowhere, the message begins with
  // "".a" failed to @extend ".b"".
  void Extend::report_unmatched_extend()
  {
    for (const Extension_Map::Extension& pair : map_.extensions()) {
      const Compound_Selector* target = pair.second.ptr();
      if (target && (target->is_extended() || target->is_optional())) continue;
      Complex_Selector* extender = pair.first ? pair.first->first_after_parents() : nullptr;
      std::string extender_text = text_of(extender);
      std::string target_text = text_of(target);
      std::string message = "\"" + extender_text + "\" failed to @extend \"" + target_text +
                            "\".\nThe selector \"" + target_text + "\" was not found.\nUse \"@extend " +
                            target_text + " !optional\" if the extend should be able to fail.";
      Backtraces none;
      throw_syntax_error(message, target ? target->pstate() : Source_Span(), traces ? *traces : none);
    }
  }

  void Extend::extend_ruleset(Ruleset* rule)
  {
    Block* block = rule->block().ptr();
    if (!block) return;
    // A rule with an empty block, or with nothing in it but nested rules, is left alone: it has no
    // content of its own for an extender to share. The nested rules are still visited afterwards.
    bool holds_other = false;
    for (const Statement_Obj& entry : block->elements()) {
      if (!exact_cast<Ruleset>(entry.ptr())) {
        holds_other = true;
        break;
      }
    }
    if (!holds_other) return;
    Selector_List* list = rule->selector().ptr();
    if (!list) return;

    bool extended = false;
    Selector_List_Obj extended_list;
    List_Memo_Key key{ list, List_Memo_Hash()(list) };
    List_Memo& memos = list_memo(list->media_block());
    // A list beyond extension is filed at once, for the equal lists to come
    // when the rule keeps its list; a list to extend is not filed while its
    // extension is built.
    if (List_Memo::Entry* filed = memos.find(key)) {
      // A filed list counts as extended even if its answer has the same members, so the rule takes
      // over the answer held by the memo.
      extended = true;
      extended_list = memo_answer(*filed);
    } else if (beyond_extension(list)) {
      memos.add(key, Selector_List_Obj());
    } else {
      try {
        extended_list = extend_unmet_list(key, memos, false, extended, seen_);
      } catch (const Extend_Limit_Error& error) {
        Backtraces none;
        throw_syntax_error(std::string(error.what()) + " while extending \"" + text_of(list) + "\".",
                           list->pstate(), traces ? *traces : none);
      }
    }
    if (extended && extended_list) {
      extended_list->strip_leading_parents();
      rule->set_selector(extended_list);
    }
  }

  // For callers at the start of an extension: the seen set begins empty, and whether anything was
  // extended is not passed on.
  Selector_List_Obj Extend::extend_selector_list(Selector_List* list, bool replace)
  {
    bool extended = false;
    Compound_Seen_Set seen;
    return extend_selector_list(list, replace, extended, seen);
  }

  Selector_List_Obj Extend::extend_selector_list(Selector_List* list, bool replace, bool& extended,
                                                 Compound_Seen_Set& seen)
  {
    List_Memo_Key key{ list, List_Memo_Hash()(list) };
    List_Memo& memos = list_memo(list->media_block());
    if (List_Memo::Entry* memo = memos.find(key)) {
      extended = true;
      return memo_answer(*memo);
    }
    return extend_unmet_list(key, memos, replace, extended, seen);
  }

  // Builds a new list: a complex selector without extensions goes in as it is, and any other is
  // replaced by its woven sequences. Placeholders are then filtered out, the lists inside wrapped
  // selectors are extended, and the result is filed.
  Selector_List_Obj Extend::extend_unmet_list(const List_Memo_Key& key, List_Memo& memos, bool replace,
                                              bool& extended, Compound_Seen_Set& seen)
  {
    Selector_List* list = key.list.ptr();
    Selector_List_Obj result = new Selector_List(list->pstate(), list->length());
    extended = false;
    for (const Complex_Selector_Obj& complex : list->elements()) {
      if (!complex || !complex_has_extension(complex.ptr())) {
        result->append(complex);
        continue;
      }
      extended = true;
      Node ext = extend_complex(complex, seen, replace, true);
      // The woven sequences are used only if the selector itself is among them; otherwise it is
      // kept alone and they are dropped. A selector that leads with a placeholder is exempt from
      // this test.
      if (!complex->leads_with_placeholder() && !ext.contains(node_from_selector(complex))) {
        result->append(complex);
        continue;
      }
      const Node::Collection& sequences = ext.items();
      // When replacing, the first of several sequences is left out: of three, the second and third
      // are appended. A single sequence is kept, so that the selector does not vanish from the
      // list.
      size_t start = replace && sequences.size() > 1 ? 1 : 0;
      for (size_t i = start; i < sequences.size(); ++i) result->append(node_to_selector(sequences[i]));
    }
    // The list is fresh: with nothing to filter out it stays as it is.
    bool placeholders = std::any_of(result->elements().begin(), result->elements().end(),
                                    [](const Complex_Selector_Obj& c) { return !c || c->mentions_placeholder(); });
    if (placeholders) result = Remove_Placeholders::filter_selector_list(result);

    // Wrapped selectors are extended as lists of their own; the chains that
    // hold them are copied before a head is replaced.
    for (size_t i = 0; i < result->length(); ++i) {
      const Complex_Selector* complex = result->elements()[i].ptr();
      bool wraps = false;
      for (const Complex_Selector* link = complex; link; link = link->tail().ptr()) {
        const Compound_Selector* head = link->head().ptr();
        // A head in the seen set is one whose argument is being extended further up the call
        // stack. Entering it again would recurse without end.
        if (head && !seen.contains(*head) && wraps_a_list(head)) wraps = true;
      }
      if (!wraps) continue;
      // Selectors appended unchanged above are also members of the key's list. Setting a head on
      // them directly would alter that list after its hash was taken, and the memo could no longer
      // find it.
      Complex_Selector_Obj copy = copy_links(complex);
      for (Complex_Selector* link = copy; link; link = link->tail().ptr()) {
        Compound_Selector* head = link->head().ptr();
        if (!head || seen.contains(*head) || !wraps_a_list(head)) continue;
        link->set_head(extend_wrapped_selectors(head, seen));
      }
      result->set(i, copy);
    }

    // Extending wrapped lists may have filed other lists in this same memo and moved its entries,
    // so the place is looked up by key only now. The reference to the memo itself stays good while
    // list_memos_ grows.
    memos.add(key, result);
    return result;
  }

  // A null answer can only come from a list beyond extension, since extend_unmet_list files a list
  // it has made. The answer is stored in the entry for the next equal list. The reference points
  // into the entries, which adding can move, so callers take their own handle at once.
  const Selector_List_Obj& Extend::memo_answer(List_Memo::Entry& filed)
  {
    Selector_List_Obj& answer = filed.second;
    if (!answer) {
      // What extending the list would have given: its members in a new list.
      const Selector_List* list = filed.first.list.ptr();
      answer = new Selector_List(list->pstate(), list->length());
      for (const Complex_Selector_Obj& complex : list->elements()) answer->append(complex);
    }
    return answer;
  }

  // Placeholders and wrapped lists rule a list out even when no registration names them, because
  // extend_unmet_list still has to filter the first and extend the second.
  bool Extend::beyond_extension(const Selector_List* list) const
  {
    for (const Complex_Selector_Obj& complex : list->elements()) {
      if (!complex) return false;
      for (const Complex_Selector* link = complex; link; link = link->tail().ptr()) {
        const Compound_Selector* head = link->head().ptr();
        if (!head) continue;
        bool named_in_a_key = false;
        for (const Simple_Selector_Obj& simple : head->elements()) {
          if (simple->is_placeholder()) return false;
          if (simple->simple_type() == Simple_Selector::WRAPPED && wraps_a_list(head)) return false;
          // The name test is a cheap first sieve: the map is searched for a whole compound only
          // when one of its names may occur in a key.
          named_in_a_key = named_in_a_key || map_.may_be_key_name(simple->name());
        }
        if (named_in_a_key && map_.extends_any(*head)) return false;
      }
    }
    return true;
  }

  Compound_Selector_Obj Extend::extend_wrapped_selectors(Compound_Selector* head, Compound_Seen_Set& seen)
  {
    // Holds the head in the seen set while its arguments are extended, which is what stops
    // extend_unmet_list from entering an equal head found inside them.
    Seen_Scope scope(seen, head);
    Compound_Selector_Obj new_head = new Compound_Selector(head->pstate());
    for (const Simple_Selector_Obj& simple : head->elements()) {
      const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(simple.ptr());
      if (!wrapped) {
        new_head->append_simple(simple);
        continue;
      }
      Selector_List* argument = exact_cast<Selector_List>(wrapped->selector().ptr());
      if (!argument) {
        new_head->append_simple(simple);
        continue;
      }
      // The argument is extended from a clone: the written one stays.
      Selector_List_Obj cloned = argument->clone();
      if (cloned->empty()) {
        new_head->append_simple(new Element_Selector(wrapped->pstate(), wrapped->name()));
        continue;
      }
      bool inner_extended = false;
      Selector_List_Obj inner = extend_selector_list(cloned, false, inner_extended, seen);
      // If ".b" extends ".a", ":not(.a)" becomes ":not(.a):not(.b)": each selector gets a wrapper
      // of its own, since an element has to fail all of them. Other wrappers keep one list, so
      // ":matches(.a)" becomes ":matches(.a, .b)". Wrappers are copied before their selector is
      // set, as the written one is still in use.
      if (wrapped->name() == ":not") {
        for (const Complex_Selector_Obj& x : inner->elements()) {
          if (!x) continue;
          Wrapped_Selector_Obj one = wrapped->copy();
          Selector_List_Obj only = new Selector_List(cloned->pstate());
          Complex_Selector* first = x->first_after_parents();
          if (first && first->head() && !first->head()->empty()) only->append(first);
          one->set_selector(only);
          new_head->append_simple(one);
        }
      } else {
        Wrapped_Selector_Obj one = wrapped->copy();
        one->set_selector(inner);
        new_head->append_simple(one);
      }
    }
    return new_head;
  }

  // The text is made once per block, since blocks are compared for each registration that comes
  // from one. same_media holds two of these references at a time, which works because
  // unordered_map elements keep their address when another is added.
  const std::string& Extend::media_text(const Media_Block* media)
  {
    auto found = media_texts_.find(media);
    if (found != media_texts_.end()) return found->second;
    return media_texts_.emplace(media, media->media_queries()->to_string(Print_Options())).first->second;
  }

  // Two separate "@media print" blocks count as the same, as their queries read alike. A missing
  // block or missing queries on either side give false, even if both are missing.
  bool Extend::same_media(const Media_Block* a, const Media_Block* b)
  {
    if (!a || !b || !a->media_queries() || !b->media_queries()) return false;
    return a == b || media_text(a) == media_text(b);
  }

  // The error is placed at the selector being extended, while the text names where the extend was
  // written. The span counts from zero, so a stored 4 is shown as 5.
  void Extend::raise_media_error(const Complex_Selector* complex, const Compound_Selector* target)
  {
    const Source_Span& span = target->pstate();
    std::string message = "You may not @extend an outer selector from within @media.\n"
                          "You may only @extend selectors within the same directive.\n"
                          "From \"@extend " + text_of(target) + "\" on line " + std::to_string(span.line() + 1) +
                          " of " + relative_path(span.path_text(), current_directory(), current_directory()) + "\n";
    Backtraces none;
    throw_syntax_error(message, complex->pstate(), traces ? *traces : none);
  }

  bool Extend::complex_has_extension(Complex_Selector* complex)
  {
    for (Complex_Selector* link = complex; link; link = link->tail().ptr()) {
      Compound_Selector* head = link->head().ptr();
      if (!head) continue;
      std::vector<Extension_Map::Extension> pairs = map_.lookup(*head);
      for (const Extension_Map::Extension& pair : pairs) {
        const Compound_Selector* target = pair.second.ptr();
        const Media_Block* media = target->media_block();
        // An extend written outside any media block may reach selectors anywhere. One written
        // inside a block may reach only heads whose media block has the same queries.
        if (media && !same_media(head->media_block(), media)) raise_media_error(complex, target);
      }
      if (!pairs.empty()) return true;
    }
    return false;
  }

  Node Extend::extend_complex(const Complex_Selector_Obj& complex, Compound_Seen_Set& seen, bool replace,
                              bool top_level)
  {
    // A hit returns at once and adds nothing to produced_, so the limit measures fresh work over
    // the life of the object.
    auto memo = complex_memo_.find(complex);
    if (memo != complex_memo_.end()) return memo->second;

    Node answer = reaches_no_extension(complex.ptr()) ? own_sequence(complex)
                                                       : weave_extensions(complex, seen, replace, top_level);
    produced_ += answer.items().size();
    if (produced_ > max_extend_results) throw Weave_Limit_Error(max_extend_results);
    // Filed only now, through a new lookup: the recursion may have added entries, and a rehash
    // would have made the earlier iterator invalid. If an equal selector was filed meanwhile, that
    // entry stays.
    complex_memo_.emplace(complex, answer);
    return answer;
  }

  bool Extend::reaches_no_extension(const Complex_Selector* complex) const
  {
    for (const Complex_Selector* link = complex; link; link = link->tail().ptr()) {
      const Compound_Selector* head = link->head().ptr();
      if (head && map_.extends_any(*head)) return false;
    }
    return true;
  }

  Node Extend::own_sequence(const Complex_Selector_Obj& complex)
  {
    // What weaving gives for choices of one sequence each: copies of the
    // chain's items whose selectors drop their line feeds, the sequence
    // taking the line feed of a selector at its end.
    Node seq = node_from_selector(complex);
    Node sequence = Node::make_collection();
    sequence.items().reserve(seq.items().size());
    for (const Node& item : seq.items()) {
      // The line feed is cleared on the copy, so the selector in the rule's own chain keeps its
      // flag.
      sequence.items().push_back(item.deep_copy());
      if (item.is_selector()) sequence.items().back().selector()->has_line_feed(false);
    }
    bool line_feed = !seq.items().empty() && seq.items().back().is_selector() && seq.items().back().got_line_feed;
    sequence.got_line_feed = line_feed;
    Node answer = collection_holding(sequence);
    answer.got_line_feed = line_feed;
    return answer;
  }

  // For ".a .b" with ".c" extending ".b", the choices are {.a} and {.b, .c}. They give the paths
  // (.a, .b) and (.a, .c), which weave into ".a .b" and ".a .c". A combinator is a choice of one,
  // so it appears in every path.
  Node Extend::weave_extensions(const Complex_Selector_Obj& complex, Compound_Seen_Set& seen, bool replace,
                                bool top_level)
  {
    Node seq = node_from_selector(complex);
    Node choices = Node::make_collection();
    for (const Node& item : seq.items()) {
      if (item.is_combinator()) {
        choices.items().push_back(collection_holding(collection_holding(item)));
        continue;
      }
      Complex_Selector_Obj sel = item.selector();
      Node ext = extend_compound(sel->head().ptr(), seen, replace);
      if (item.got_line_feed) ext.got_line_feed = true;
      // This comes after extend_compound, which hands the compound's sources on to the extensions
      // it builds. Added earlier, the whole selector would be passed on to them too.
      if (top_level && !complex->leads_with_placeholder()) {
        Complex_Selector_Set sources;
        sources.insert(Complex_Selector_Obj(complex->clone()));
        add_sources(sel.ptr(), sources);
      }
      // The compound's own selector is left out when an extension already matches everything it
      // would match. Otherwise it goes in front, ahead of the extensions.
      bool covered = false;
      size_t length = sel->length();
      for (const Node& x : ext.items()) {
        if (!short_enough_to_cover(x, length)) continue;
        if (node_to_selector(x)->superselects(sel.ptr())) {
          covered = true;
          break;
        }
      }
      if (!covered) {
        if (item.got_line_feed) sel->has_line_feed(true);
        push_front(ext.items(), node_from_selector(sel));
      }
      choices.items().push_back(ext);
    }

    // One path per combination: choices of 2 and 3 sequences give 6 paths. The running total is
    // checked after each path is woven, so a runaway product stops early.
    Node paths = cartesian_paths(choices);
    Node weaves = Node::make_collection();
    size_t woven_count = 0;
    for (const Node& path : paths.items()) {
      Node woven = weave_sequences(path);
      woven.got_line_feed = path.got_line_feed;
      woven_count += woven.items().size();
      if (woven_count > max_weave_results) throw Weave_Limit_Error();
      weaves.items().push_back(woven);
    }
    Node trimmed = drop_covered_sequences(weaves, replace);
    // Trimming works on results grouped by path. Taking away that one level leaves the plain
    // collection of sequences that callers of extend_complex expect.
    return flatten_node(trimmed, 1);
  }

  // Works in two passes: first one new selector is built per extender, then each of these is
  // extended in turn to follow the chain. For ".a.b" with ".x > .c" extending ".a", the rest is
  // ".b", it is unified with ".c", and the result takes the place of ".c" after ".x >".
  Node Extend::extend_compound(Compound_Selector* compound, Compound_Seen_Set& seen, bool replace)
  {
    Node result = Node::make_collection();
    std::vector<std::pair<Compound_Selector_Obj, Complex_Selector_Obj>> extensions;
    for (const auto& group : group_pairs_by_extender(map_.lookup(*compound))) {
      const Complex_Selector_Obj& extender = group.first;
      Compound_Selector_Obj sels = new Compound_Selector(compound->pstate());
      for (const Extension_Map::Extension& pair : group.second) {
        for (const Simple_Selector_Obj& simple : pair.second->elements()) sels->append_simple(simple);
        // Marked before unification is tried, so an extend whose target was found but cannot be
        // combined is not reported as unmatched.
        pair.second->is_extended(true);
      }
      Compound_Selector_Obj rest = compound->difference(sels);
      Complex_Selector* last = extender->last();
      // An extender whose last link has no head gets an empty compound, so there is something to
      // unify the rest with.
      Compound_Selector_Obj inner = last->head() ? Compound_Selector_Obj(last->head())
                                                 : Compound_Selector_Obj(new Compound_Selector(compound->pstate()));
      Compound_Selector_Obj unified = inner->unify(rest);
      if (!unified || unified->empty()) continue;

      Complex_Selector_Obj link = new Complex_Selector(compound->pstate(), unified);
      Complex_Selector_Obj extended;
      // An extender of one link is replaced by the new link as a whole.
      if (!extender->tail()) {
        extended = link;
      } else {
        // The extender belongs to the map and serves other compounds too, so a clone is cut. The
        // combinator that joined its last compound is kept and put before the new link.
        extended = extender->clone();
        Combinator_Kind combinator = extended->cut_last_compound();
        extended->attach_at_end(link, combinator);
      }
      // The set is copied and this extender added, so a selector reached through several extends
      // carries the whole trail.
      Complex_Selector_Set sources = static_cast<const Compound_Selector*>(compound)->sources();
      sources.insert(Complex_Selector_Obj(extender->clone()));
      add_sources(extended.ptr(), sources);
      extensions.emplace_back(sels, extended);
    }

    // Two extenders can lead to the same sequence. The first one is kept, and the result stays in
    // order of discovery.
    std::unordered_set<Node, Node_Hash> taken;
    for (const auto& extension : extensions) {
      // This ends loops. If ".a" and ".b" extend each other, starting at ".a" holds ".a", moves to
      // ".b" and holds that, then comes back to ".a", finds it held and stops.
      if (seen.contains(*extension.first)) continue;
      Seen_Scope scope(seen, extension.first);
      Chain_Step step(chain_depth_);
      Node sequences = extend_complex(extension.second, seen, replace, false);
      for (const Node& s : sequences.items()) {
        if (!taken.insert(s).second) continue;
        result.items().push_back(s);
        if (result.items().size() > max_weave_results) throw Weave_Limit_Error();
      }
    }
    return result;
  }

  // Called on the list of extenders. Every extender is paired with every extendee, so ".a, .b"
  // extending ".c, .d" makes four registrations.
  void Selector_List::register_extensions(const Selector_List* extendees, Extension_Map& map)
  {
    for (const Complex_Selector_Obj& complex : extendees->elements()) {
      const Complex_Selector* link = complex.ptr();
      // An empty head counts as no head.
      while (link && (!link->head() || link->head()->empty() || exact_cast<Parent_Selector>(link->head()->first().ptr()))) {
        link = link->tail().ptr();
      }
      // After leading parent links, exactly one compound must remain. ".a .b" fails because a tail
      // follows, and a selector of parents alone fails because nothing is left.
      if (!link || link->tail()) throw_syntax_error("nested selectors may not be extended", complex->pstate());
      Compound_Selector_Obj compound = link->head();
      compound->is_optional(extendees->is_optional());
      for (const Complex_Selector_Obj& extender : elements()) {
        // The same compound serves as key and as target, so the mark set on it in extend_compound
        // is the one report_unmatched_extend reads.
        map.add(compound, Extension_Map::Extension(extender, compound));
      }
    }
  }

}
