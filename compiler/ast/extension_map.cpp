/*
 * Files each extension under the names of its key's simple selectors and finds those whose whole
 * key is contained in a given compound. A bit sieve rejects names cheaply before the index is
 * consulted, and the index only proposes candidates, which are then tested member by member. Both
 * queries share that one search: one collects the registration numbers, the other stops at the
 * first. Numbers are positions in the registration list, so its entries must not be removed or
 * reordered.
 */
#include "ast/extension_map.hpp"

#include <algorithm>
#include <stdexcept>

namespace Sass {

  void Extension_Map::add(const Compound_Selector_Obj& key, const Extension& extension)
  {
    if (!key || key->empty()) throw std::runtime_error("internal error: subset map keys may not be empty");
    // Taken before the push, so it is the index of the new entry.
    size_t number = extensions_.size();
    extensions_.push_back(extension);
    for (const Simple_Selector_Obj& simple : key->elements()) {
      const std::string& name = simple->name();
      index_[name].emplace_back(key, number);
      // A two-byte name ending in 'b' sets bit 2 of row 98; names of 63 bytes or more share bit
      // 63. The 64-bit one is needed for shifts past 31.
      name_sieve_[sieve_row(name)] |= uint64_t(1) << sieve_bit(name);
    }
  }

  namespace {

    // The members of a compound as a hash set of them holds them (equal
    // hash and equality; of equal members the first), for the usual few
    // without building one.
    class Member_Set {
    public:
      Member_Set() = default;
      void fill(const Compound_Selector& compound)
      {
        for (const Simple_Selector_Obj& simple : compound.elements()) {
          if (!holds(simple)) add(Member{ simple.ptr(), simple->hash() });
        }
      }
      Member_Set(const Member_Set&) = delete;
      Member_Set& operator=(const Member_Set&) = delete;

      bool holds(const Simple_Selector_Obj& simple) const
      {
        uint32_t hash = simple->hash();
        for (size_t i = 0; i < inline_count_; ++i) {
          if (matches(inline_[i], *simple, hash)) return true;
        }
        return std::any_of(more_.begin(), more_.end(),
                           [&simple, hash](const Member& member) { return matches(member, *simple, hash); });
      }

    private:
      struct Member {
        // Borrowed, so the compound must outlive the set.
        const Simple_Selector* simple;
        uint32_t hash;
      };

      static bool matches(const Member& member, const Simple_Selector& simple, uint32_t hash)
      {
        // Comparing the stored hash first spares the full comparison when the hashes differ.
        return member.hash == hash && simple == *member.simple;
      }

      void add(const Member& member)
      {
        if (inline_count_ < inline_size) inline_[inline_count_++] = member;
        else more_.push_back(member);
      }

      static constexpr size_t inline_size = 8;
      Member inline_[inline_size];
      size_t inline_count_ = 0;
      std::vector<Member> more_;
    };

  }

  // A number may be handed to `take` more than once: a key is filed once per member, and each
  // matching name leads to it.
  template <class Take>
  bool Extension_Map::each_subset_key(const Compound_Selector& compound, Take take) const
  {
    // Filled at the first candidate: most compounds have none.
    Member_Set members;
    bool filled = false;
    for (const Simple_Selector_Obj& simple : compound.elements()) {
      if (!may_be_key_name(simple->name())) continue;
      auto entry = index_.find(simple->name());
      if (entry == index_.end()) continue;
      if (!filled) {
        members.fill(compound);
        filled = true;
      }
      for (const auto& candidate : entry->second) {
        const auto& key = candidate.first->elements();
        bool subset = std::all_of(key.begin(), key.end(),
                                  [&members](const Simple_Selector_Obj& s) { return members.holds(s); });
        if (subset && take(candidate.second)) return true;
      }
    }
    return false;
  }

  std::vector<Extension_Map::Extension> Extension_Map::lookup(const Compound_Selector& compound) const
  {
    std::vector<Extension> found;
    if (index_.empty()) return found;
    std::vector<size_t> numbers;
    each_subset_key(compound, [&numbers](size_t number) {
      numbers.push_back(number);
      return false;
    });
    // If registration 3 is found through two names and registration 0 through one, 3, 0, 3 becomes
    // 0, 3. Unique drops only equal neighbours, so the sort must come first.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    found.reserve(numbers.size());
    for (size_t number : numbers) found.push_back(extensions_[number]);
    return found;
  }

  bool Extension_Map::extends_any(const Compound_Selector& compound) const
  {
    return each_subset_key(compound, [](size_t) { return true; });
  }

}
