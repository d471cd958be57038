#ifndef VELMORA_PASSES_EXTEND_HPP
#define VELMORA_PASSES_EXTEND_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.hpp"
#include "ast/extension_map.hpp"
#include "base/backtrace.hpp"
#include "passes/weave_node.hpp"

namespace Sass {

  // The compounds extended on the way to the current one: a chain of
  // @extend that comes back to one of them stops there. They are few and
  // let go in the reverse order of their adding, so a vector does, and
  // compounds compare as member sets, as their equality does.
  class Compound_Seen_Set {
  public:
    bool contains(const Compound_Selector& compound) const
    {
      for (const Compound_Selector_Obj& held : held_) {
        if (compare_compound(*held, compound, true) == 0) return true;
      }
      return false;
    }
    // False when an equal compound is held already.
    bool add(const Compound_Selector_Obj& compound)
    {
      if (contains(*compound)) return false;
      held_.push_back(compound);
      return true;
    }
    void drop_last() { held_.pop_back(); }

  private:
    std::vector<Compound_Selector_Obj> held_;
  };

  // A hash of selector lists consistent with their equality (members and
  // compounds as sets), from the members' names and kinds only: the list
  // memo is probed with every rule's fresh list, and this is cheaper than
  // the selectors' full hashes while still telling apart lists of names
  // that differ only inside (".btn-dark" and ".btn-link").
  struct List_Memo_Hash {
    size_t operator()(const Selector_List_Obj& list) const;
  };

  // Selector_List equality with a quick path for lists and compounds of one
  // member, which need no sorting: the list memo is probed once per rule.
  struct List_Memo_Equal {
    bool operator()(const Selector_List_Obj& a, const Selector_List_Obj& b) const;
  };

  // A list as the list memo files it, with its List_Memo_Hash taken once.
  struct List_Memo_Key {
    Selector_List_Obj list;
    size_t hash;
  };

  // Lists filed with their answers, in one array under an open-addressed
  // index: every rule's list is filed, and a node of its own per entry
  // would cost an allocation each.
  class List_Memo {
  public:
    typedef std::pair<List_Memo_Key, Selector_List_Obj> Entry;
    // The entry of an equal list, or null. Adding may move the entries.
    Entry* find(const List_Memo_Key& key);
    // Files `key` with `answer` unless an equal list is filed already.
    void add(const List_Memo_Key& key, const Selector_List_Obj& answer);

  private:
    // The slot of the entry of an equal list, or the empty slot where it would go.
    size_t slot_of(const List_Memo_Key& key) const;
    void grow();

    std::vector<Entry> entries_;
    // Entry numbers from one, zero where a slot is empty.
    std::vector<uint32_t> slots_;
  };

  // (extender, its registrations), in the order of their first registration.
  typedef std::vector<std::pair<Complex_Selector_Obj, std::vector<Extension_Map::Extension>>> Extender_Groups;
  Extender_Groups group_pairs_by_extender(const std::vector<Extension_Map::Extension>& pairs);

  // Applies the registrations of an Extension_Map: every rule whose
  // selectors hold an extended compound gets the woven extender selectors
  // beside its own. The selector built-ins use it on a private map.
  class Extend : public Operation_CRTP<void, Extend> {
  public:
    explicit Extend(Extension_Map& map);

    void visit(Block* node) override;
    void visit(Ruleset* node) override;
    void visit(Media_Block* node) override;
    void visit(Supports_Block* node) override;
    void visit(Directive* node) override;
    void visit_other(AST_Node*) {}

    void extend_ruleset(Ruleset* rule);
    Selector_List_Obj extend_selector_list(Selector_List* list, bool replace, bool& extended, Compound_Seen_Set& seen);
    Selector_List_Obj extend_selector_list(Selector_List* list, bool replace);
    bool complex_has_extension(Complex_Selector* complex);
    Node extend_complex(const Complex_Selector_Obj& complex, Compound_Seen_Set& seen, bool replace, bool top_level);
    Node extend_compound(Compound_Selector* compound, Compound_Seen_Set& seen, bool replace);

    // The expander's call stack, for the positions of errors; the built-ins
    // leave it unset.
    Backtraces* traces = nullptr;

  private:
    // A list that no registration can reach and that holds no placeholder
    // and no wrapped list, so that extending it would give its own members.
    bool beyond_extension(const Selector_List* list) const;
    void visit_block(Block* block);
    // No compound of the chain is extended: extend_complex gives its own sequence.
    bool reaches_no_extension(const Complex_Selector* complex) const;
    Node own_sequence(const Complex_Selector_Obj& complex);
    Node weave_extensions(const Complex_Selector_Obj& complex, Compound_Seen_Set& seen, bool replace, bool top_level);
    void report_unmatched_extend();
    [[noreturn]] void raise_media_error(const Complex_Selector* complex, const Compound_Selector* target);
    bool same_media(const Media_Block* a, const Media_Block* b);
    const std::string& media_text(const Media_Block* media);
    Compound_Selector_Obj extend_wrapped_selectors(Compound_Selector* head, Compound_Seen_Set& seen);

    Extension_Map& map_;
    // A list beyond extension is filed with no answer: it is made from the
    // key's members when an equal list asks for it.
    const Selector_List_Obj& memo_answer(List_Memo::Entry& filed);
    // extend_selector_list for a key the memo does not hold yet.
    Selector_List_Obj extend_unmet_list(const List_Memo_Key& key, List_Memo& memos, bool replace, bool& extended,
                                        Compound_Seen_Set& seen);
    // One memo per media block: an answer found inside a media block passed
    // its media check there, and must not stand for an equal list elsewhere.
    List_Memo& list_memo(const Media_Block* media);

    std::unordered_map<const Media_Block*, List_Memo> list_memos_;
    const Media_Block* last_media_ = nullptr;
    List_Memo* last_memo_ = nullptr;
    std::unordered_map<Complex_Selector_Obj, Node, Node_Key_Hash<Complex_Selector>, Node_Key_Equal<Complex_Selector>>
      complex_memo_;
    std::unordered_map<const Media_Block*, std::string> media_texts_;
    // What errors carry without the expander's traces.
    const Backtraces no_traces_;
    // The seen set of every rule's list: empty again after each, and its
    // memory kept from rule to rule.
    Compound_Seen_Set seen_;
    // Links of the @extend chain being followed.
    size_t chain_depth_ = 0;
    // Sequences of all the memoised results, against max_extend_results.
    size_t produced_ = 0;
  };

}

#endif
