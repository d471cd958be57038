/*
 * Turns a fixed list of CSS colour names into lookup tables and answers searches in both
 * directions, from name to colour and from packed RGB value to name. The tables are built together
 * on the first call of `tables()`, which a static initializer makes at load, and are only read
 * afterwards. Both name maps point at the same `Color` objects, so a caller gets a shared constant
 * object, not a copy. The search by name folds ASCII case and drops words of impossible length
 * before it hashes; the search by value sees no alpha.
 */
#include "ast/colors.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Sass {

  namespace {

    // One row of the source list. The name is a string literal, which lives as long as the
    // process, so the tables can keep pointers to it instead of copies.
    struct Named_Color {
      const char* name;
      // Packed as 0xRRGGBB with no room for alpha, so a colour that is not opaque needs separate
      // treatment when the tables are built.
      uint32_t rgb;
    };

    // In registration order: where two names share a colour, the name that
    // `name_by_color` keeps comes first (cyan, magenta, the gray spellings).
    const Named_Color named_colors[] = {
      { "aliceblue", 0xf0f8ff }, { "antiquewhite", 0xfaebd7 }, { "cyan", 0x00ffff },
      { "aqua", 0x00ffff }, { "aquamarine", 0x7fffd4 }, { "azure", 0xf0ffff },
      { "beige", 0xf5f5dc }, { "bisque", 0xffe4c4 }, { "black", 0x000000 },
      { "blanchedalmond", 0xffebcd }, { "blue", 0x0000ff }, { "blueviolet", 0x8a2be2 },
      { "brown", 0xa52a2a }, { "burlywood", 0xdeb887 }, { "cadetblue", 0x5f9ea0 },
      { "chartreuse", 0x7fff00 }, { "chocolate", 0xd2691e }, { "coral", 0xff7f50 },
      { "cornflowerblue", 0x6495ed }, { "cornsilk", 0xfff8dc }, { "crimson", 0xdc143c },
      { "darkblue", 0x00008b }, { "darkcyan", 0x008b8b }, { "darkgoldenrod", 0xb8860b },
      { "darkgray", 0xa9a9a9 }, { "darkgrey", 0xa9a9a9 }, { "darkgreen", 0x006400 },
      { "darkkhaki", 0xbdb76b }, { "darkmagenta", 0x8b008b }, { "darkolivegreen", 0x556b2f },
      { "darkorange", 0xff8c00 }, { "darkorchid", 0x9932cc }, { "darkred", 0x8b0000 },
      { "darksalmon", 0xe9967a }, { "darkseagreen", 0x8fbc8f }, { "darkslateblue", 0x483d8b },
      { "darkslategray", 0x2f4f4f }, { "darkslategrey", 0x2f4f4f }, { "darkturquoise", 0x00ced1 },
      { "darkviolet", 0x9400d3 }, { "deeppink", 0xff1493 }, { "deepskyblue", 0x00bfff },
      { "dimgray", 0x696969 }, { "dimgrey", 0x696969 }, { "dodgerblue", 0x1e90ff },
      { "firebrick", 0xb22222 }, { "floralwhite", 0xfffaf0 }, { "forestgreen", 0x228b22 },
      { "magenta", 0xff00ff }, { "fuchsia", 0xff00ff }, { "gainsboro", 0xdcdcdc },
      { "ghostwhite", 0xf8f8ff }, { "gold", 0xffd700 }, { "goldenrod", 0xdaa520 },
      { "gray", 0x808080 }, { "grey", 0x808080 }, { "green", 0x008000 },
      { "greenyellow", 0xadff2f }, { "honeydew", 0xf0fff0 }, { "hotpink", 0xff69b4 },
      { "indianred", 0xcd5c5c }, { "indigo", 0x4b0082 }, { "ivory", 0xfffff0 },
      { "khaki", 0xf0e68c }, { "lavender", 0xe6e6fa }, { "lavenderblush", 0xfff0f5 },
      { "lawngreen", 0x7cfc00 }, { "lemonchiffon", 0xfffacd }, { "lightblue", 0xadd8e6 },
      { "lightcoral", 0xf08080 }, { "lightcyan", 0xe0ffff }, { "lightgoldenrodyellow", 0xfafad2 },
      { "lightgray", 0xd3d3d3 }, { "lightgrey", 0xd3d3d3 }, { "lightgreen", 0x90ee90 },
      { "lightpink", 0xffb6c1 }, { "lightsalmon", 0xffa07a }, { "lightseagreen", 0x20b2aa },
      { "lightskyblue", 0x87cefa }, { "lightslategray", 0x778899 }, { "lightslategrey", 0x778899 },
      { "lightsteelblue", 0xb0c4de }, { "lightyellow", 0xffffe0 }, { "lime", 0x00ff00 },
      { "limegreen", 0x32cd32 }, { "linen", 0xfaf0e6 }, { "maroon", 0x800000 },
      { "mediumaquamarine", 0x66cdaa }, { "mediumblue", 0x0000cd }, { "mediumorchid", 0xba55d3 },
      { "mediumpurple", 0x9370db }, { "mediumseagreen", 0x3cb371 }, { "mediumslateblue", 0x7b68ee },
      { "mediumspringgreen", 0x00fa9a }, { "mediumturquoise", 0x48d1cc }, { "mediumvioletred", 0xc71585 },
      { "midnightblue", 0x191970 }, { "mintcream", 0xf5fffa }, { "mistyrose", 0xffe4e1 },
      { "moccasin", 0xffe4b5 }, { "navajowhite", 0xffdead }, { "navy", 0x000080 },
      { "oldlace", 0xfdf5e6 }, { "olive", 0x808000 }, { "olivedrab", 0x6b8e23 },
      { "orange", 0xffa500 }, { "orangered", 0xff4500 }, { "orchid", 0xda70d6 },
      { "palegoldenrod", 0xeee8aa }, { "palegreen", 0x98fb98 }, { "paleturquoise", 0xafeeee },
      { "palevioletred", 0xdb7093 }, { "papayawhip", 0xffefd5 }, { "peachpuff", 0xffdab9 },
      { "peru", 0xcd853f }, { "pink", 0xffc0cb }, { "plum", 0xdda0dd },
      { "powderblue", 0xb0e0e6 }, { "purple", 0x800080 }, { "red", 0xff0000 },
      { "rosybrown", 0xbc8f8f }, { "royalblue", 0x4169e1 }, { "saddlebrown", 0x8b4513 },
      { "salmon", 0xfa8072 }, { "sandybrown", 0xf4a460 }, { "seagreen", 0x2e8b57 },
      { "seashell", 0xfff5ee }, { "sienna", 0xa0522d }, { "silver", 0xc0c0c0 },
      { "skyblue", 0x87ceeb }, { "slateblue", 0x6a5acd }, { "slategray", 0x708090 },
      { "slategrey", 0x708090 }, { "snow", 0xfffafa }, { "springgreen", 0x00ff7f },
      { "steelblue", 0x4682b4 }, { "tan", 0xd2b48c }, { "teal", 0x008080 },
      { "thistle", 0xd8bfd8 }, { "tomato", 0xff6347 }, { "turquoise", 0x40e0d0 },
      { "violet", 0xee82ee }, { "wheat", 0xf5deb3 }, { "white", 0xffffff },
      { "whitesmoke", 0xf5f5f5 }, { "yellow", 0xffff00 }, { "yellowgreen", 0x9acd32 },
      { "rebeccapurple", 0x663399 }, { "transparent", 0x000000 },
    };

    // Three indexes over the same rows, plus the name lengths that bound a search. The maps borrow
    // their names from the list, and the colours stay allocated for the life of the process.
    struct Color_Tables {
      std::map<const char*, const Color*, Color_Name_Less> by_name;
      // The same, hashed: every identifier in a value is looked up here.
      std::unordered_map<std::string_view, const Color*> by_hashed_name;
      // The first row for a value keeps its place: 0x00ffff gives cyan although aqua follows it in
      // the list.
      std::map<uint32_t, const char*> by_color;
      size_t longest_name = 0;
      // Starts at the largest value so that the first name's length replaces it; starting at zero
      // would leave the minimum at zero and rule out no word.
      size_t shortest_name = SIZE_MAX;
    };

    // Built once and never destroyed: a compile may still read the tables
    // while static destructors run at process exit.
    const Color_Tables& tables()
    {
      // A function-local static is initialized once, on first use, even if several threads arrive
      // together. It also lets another file's static initializer call in before this file's own
      // have run.
      static const Color_Tables* built = [] {
        Color_Tables* t = new Color_Tables();
        Source_Span span(Span_Marker::color_table, nullptr, NO_FILE);
        for (const Named_Color& entry : named_colors) {
          // Its row holds the same value as black, so only the name tells that the alpha must be
          // 0.
          bool transparent = std::strcmp(entry.name, "transparent") == 0;
          // Each channel is shifted down and masked to 0..255: coral, 0xff7f50, gives 255, 127 and
          // 80.
          double r = (entry.rgb >> 16) & 0xff;
          double g = (entry.rgb >> 8) & 0xff;
          double b = entry.rgb & 0xff;
          const Color* color = new Color(span, r, g, b, transparent ? 0 : 1, "");
          t->by_name.emplace(entry.name, color);
          t->by_hashed_name.emplace(entry.name, color);
          t->longest_name = std::max(t->longest_name, std::strlen(entry.name));
          t->shortest_name = std::min(t->shortest_name, std::strlen(entry.name));
          // The first name of a colour wins; transparent shares black's key.
          t->by_color.emplace(entry.rgb, entry.name);
        }
        return t;
      }();
      return *built;
    }

    // Load the tables before the host can start a compile.
    const bool tables_built_at_load = (tables(), true);

  }

  // Orders by the characters. Without it the map would compare pointer addresses, and a name held
  // in another buffer would not be found.
  bool Color_Name_Less::operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }

  // Keys are lower case and matched exactly, so a caller who searches this map directly must fold
  // case first.
  const std::map<const char*, const Color*, Color_Name_Less>& color_by_name() { return tables().by_name; }

  const std::map<uint32_t, const char*>& name_by_color() { return tables().by_color; }

  // Returns null when the word names no colour; otherwise the result belongs to the tables and
  // must not be freed.
  const Color* find_color_by_name(const std::string& name)
  {
    // Names are compared as zero-terminated texts, so a NUL ends the name;
    // one longer than every colour name is none, and is never copied.
    const Color_Tables& t = tables();
    // Most words in values are no colour; the shortest are ruled out at once.
    if (name.size() < t.shortest_name) return nullptr;
    // A stack buffer avoids an allocation for each word looked up.
    char lower[32];
    size_t length = 0;
    for (char c : name) {
      if (c == 0) break;
      // Tested before the write, so the buffer cannot overflow even if a longer name joins the
      // list. The longest now, lightgoldenrodyellow, has 20 characters, so a 21st ends the search.
      if (length == t.longest_name || length + 1 == sizeof lower) return nullptr;
      // Folds only A to Z, independent of the locale; other bytes pass unchanged.
      lower[length++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The buffer has no terminating zero, so the view must carry the length.
    auto found = t.by_hashed_name.find(std::string_view(lower, length));
    return found == t.by_hashed_name.end() ? nullptr : found->second;
  }

  // Expects 0xRRGGBB and returns null for an unnamed value. Zero gives black, so a caller must
  // check alpha itself.
  const char* find_name_by_color(uint32_t packed)
  {
    const auto& map = name_by_color();
    auto found = map.find(packed);
    return found == map.end() ? nullptr : found->second;
  }

}
