#ifndef VELMORA_AST_EXTENSION_MAP_HPP
#define VELMORA_AST_EXTENSION_MAP_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/selectors.hpp"

namespace Sass {

  // Hash and equality of hash tables keyed by selector handles. An absent
  // key equals another absent key, so such keys are found again.
  template <class T>
  struct Node_Key_Hash {
    size_t operator()(const SharedImpl<T>& key) const { return key ? key->hash() : 0; }
  };

  template <class T>
  struct Node_Key_Equal {
    bool operator()(const SharedImpl<T>& a, const SharedImpl<T>& b) const
    {
      if (!a || !b) return !a && !b;
      return *a == *b;
    }
  };

  // The `@extend` registrations of one compilation, each filed under the
  // compound it extends.
  class Extension_Map {
  public:
    // (extender, extended compound)
    typedef std::pair<Complex_Selector_Obj, Compound_Selector_Obj> Extension;

    // Throws std::runtime_error for a key without simple selectors.
    void add(const Compound_Selector_Obj& key, const Extension& extension);
    // The registrations whose key is a subset of `compound`, in registration order.
    std::vector<Extension> lookup(const Compound_Selector& compound) const;
    // Whether lookup would find any registration, without collecting them.
    bool extends_any(const Compound_Selector& compound) const;
    // False for most names that no key holds, true for every one a key
    // holds: a sieve on length and last byte before the index, which hashes
    // the whole name.
    bool may_be_key_name(const std::string& name) const
    {
      return (name_sieve_[sieve_row(name)] >> sieve_bit(name)) & 1;
    }

    // Every registration, in registration order.
    const std::vector<Extension>& extensions() const { return extensions_; }
    bool empty() const { return extensions_.empty(); }

  private:
    // Indexed by the members' names only; lookup checks every candidate in full.
    typedef std::vector<std::pair<Compound_Selector_Obj, size_t>> Index_Entry;

    // Calls take(number) for each registration whose key is a subset of
    // `compound`, until it answers true; answers whether one did.
    template <class Take>
    bool each_subset_key(const Compound_Selector& compound, Take take) const;
    static unsigned char sieve_row(const std::string& name) { return name.empty() ? 0 : name.back(); }
    static unsigned sieve_bit(const std::string& name) { return name.size() < 63 ? name.size() : 63; }

    std::vector<Extension> extensions_;
    std::unordered_map<std::string, Index_Entry> index_;
    // Per last byte of a key member's name, bit n for a name of n bytes.
    uint64_t name_sieve_[256] = {};
  };

}

#endif
