/*
 * Implements the stylesheet functions that look into maps, rebuild them or list their parts, and
 * registers them by signature. Merging and removing fill a new map, so the maps passed in stay as
 * they were. The functions do not call one another; those that walk a map follow its keys() and
 * fetch the value for a key with at(). The last one works on an argument list instead and makes a
 * map of its named arguments.
 */
#include <stdexcept>
#include <string>

#include "ast/ast.hpp"
#include "eval/environment.hpp"
#include "eval/operators.hpp"
#include "functions/builtins.hpp"

namespace Sass {

  namespace {

    List* comma_list(const Source_Span& pstate, size_t capacity)
    {
      return new List(pstate, capacity, List_Separator::COMMA);
    }

    VELMORA_BUILTIN(builtin_map_get)
    {
      Map_Obj map = get_arg_map("$map", env, signature, pstate, traces);
      Expression* key = get_arg_expression("$key", env, signature, pstate, traces);
      try {
        // A missing key makes at() throw, which is turned into null below. A key whose value is
        // null gives the same answer, so map-has-key() is needed to tell the two apart.
        Expression_Obj value = map->at(key);
        if (!value) return new Null(pstate);
        // The map still holds the value: a delayed one is handed out as a copy.
        if (value->is_delayed()) {
          value = static_cast<Expression*>(value->copy());
          value->set_delayed(false);
        }
        return value.disown();
      }
      catch (const std::out_of_range&) {
        return new Null(pstate);
      }
    }

    VELMORA_BUILTIN(builtin_map_merge)
    {
      Map_Obj first = get_arg_map("$map1", env, signature, pstate, traces);
      Map_Obj second = get_arg_map("$map2", env, signature, pstate, traces);
      // The capacity fits the case where no key is shared: maps of 2 and 3 entries ask for 5.
      Map* result = new Map(pstate, first->length() + second->length());
      *result += *first;
      *result += *second;
      return result;
    }

    VELMORA_BUILTIN(builtin_map_remove)
    {
      Map_Obj map = get_arg_map("$map", env, signature, pstate, traces);
      List* keys = get_arg_list("$keys", env, signature, pstate, traces);
      // Filled with the pairs to keep, in the order of keys(). A key to remove that is not in the
      // map has no effect.
      Map* result = new Map(pstate);
      for (const Expression_Obj& key : map->keys()) {
        bool removed = false;
        for (size_t i = 0; i < keys->length() && !removed; ++i) removed = compare_eq(keys->value_at(i).ptr(), key.ptr());
        if (!removed) *result << std::make_pair(key, map->at(key));
      }
      return result;
    }

    VELMORA_BUILTIN(builtin_map_keys)
    {
      Map_Obj map = get_arg_map("$map", env, signature, pstate, traces);
      List* result = comma_list(pstate, map->length());
      for (const Expression_Obj& key : map->keys()) result->append(key);
      return result;
    }

    // Walks keys() just as map-keys() does, so the n-th value here belongs to the n-th key there.
    VELMORA_BUILTIN(builtin_map_values)
    {
      Map_Obj map = get_arg_map("$map", env, signature, pstate, traces);
      List* result = comma_list(pstate, map->length());
      for (const Expression_Obj& key : map->keys()) result->append(map->at(key));
      return result;
    }

    VELMORA_BUILTIN(builtin_map_has_key)
    {
      Map_Obj map = get_arg_map("$map", env, signature, pstate, traces);
      Expression* key = get_arg_expression("$key", env, signature, pstate, traces);
      return new Boolean(pstate, map->has(key));
    }

    VELMORA_BUILTIN(builtin_keywords)
    {
      List_Obj args = get_arg_list("$args", env, signature, pstate, traces)->copy();
      Map* result = new Map(pstate);
      // Named arguments start at size(); the positional ones before it have no keyword.
      for (size_t i = args->size(); i < args->length(); ++i) {
        // Only named arguments carry a keyword; append() can add unnamed ones after them.
        Argument* argument = exact_cast<Argument>(args->at(i).ptr());
        // This test must stay ahead of substr(1), which throws on an empty name.
        if (!argument || argument->name().empty()) continue;
        // Drops the leading `$`, so an argument named `$color` gets the key `color`.
        Expression_Obj key = new String_Quoted(pstate, argument->name().substr(1), 0, false, false, true, true);
        *result << std::make_pair(key, argument->value());
      }
      return result;
    }

  }

  void define_map_builtins(Context& ctx, Environment& root)
  {
    define_builtin(ctx, "map-get($map, $key)", builtin_map_get, root);
    define_builtin(ctx, "map-merge($map1, $map2)", builtin_map_merge, root);
    define_builtin(ctx, "map-remove($map, $keys...)", builtin_map_remove, root);
    define_builtin(ctx, "map-keys($map)", builtin_map_keys, root);
    define_builtin(ctx, "map-values($map)", builtin_map_values, root);
    define_builtin(ctx, "map-has-key($map, $key)", builtin_map_has_key, root);
    define_builtin(ctx, "keywords($args)", builtin_keywords, root);
  }

}
