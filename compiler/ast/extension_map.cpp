#include "ast/extension_map.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace Sass {

  void Extension_Map::add(const Compound_Selector_Obj& key, const Extension& extension)
  {
    if (!key || key->empty()) throw std::runtime_error("internal error: subset map keys may not be empty");
    size_t number = extensions_.size();
    extensions_.push_back(extension);
    for (const Simple_Selector_Obj& simple : key->elements()) {
      index_[Index_Key(simple->ns(), simple->name())].emplace_back(key, number);
    }
  }

  std::vector<Extension_Map::Extension> Extension_Map::lookup(const Compound_Selector& compound) const
  {
    std::unordered_set<Simple_Selector_Obj, Node_Key_Hash<Simple_Selector>, Node_Key_Equal<Simple_Selector>>
      members(8);
    members.max_load_factor(1.0f);
    members.insert(compound.elements().begin(), compound.elements().end());

    std::vector<size_t> numbers;
    for (const Simple_Selector_Obj& simple : compound.elements()) {
      auto entry = index_.find(Index_Key(simple->ns(), simple->name()));
      if (entry == index_.end()) continue;
      for (const auto& candidate : entry->second) {
        const auto& key = candidate.first->elements();
        bool subset = std::all_of(key.begin(), key.end(),
                                  [&members](const Simple_Selector_Obj& s) { return members.count(s) != 0; });
        if (subset) numbers.push_back(candidate.second);
      }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    std::vector<Extension> found;
    found.reserve(numbers.size());
    for (size_t number : numbers) found.push_back(extensions_[number]);
    return found;
  }

}
