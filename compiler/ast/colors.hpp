#ifndef VELMORA_AST_COLORS_HPP
#define VELMORA_AST_COLORS_HPP

#include <cstdint>
#include <map>
#include <string>

#include "ast/values.hpp"

namespace Sass {

  // Orders zero-terminated names byte-wise.
  struct Color_Name_Less {
    bool operator()(const char* a, const char* b) const;
  };

  // The named colours, built at load and only read afterwards. The constants
  // never enter a handle: the parser copies one before using it.
  const std::map<const char*, const Color*, Color_Name_Less>& color_by_name();
  // Packed 0xRRGGBB to the one name of that colour.
  const std::map<uint32_t, const char*>& name_by_color();

  // The constant for a name compared in ASCII lower case, or null.
  const Color* find_color_by_name(const std::string& name);
  // The name of a colour packed as red * 65536 + green * 256 + blue, or null.
  const char* find_name_by_color(uint32_t packed);

}

#endif
