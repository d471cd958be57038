#include "base/position.hpp"

namespace Sass {

  Offset Offset::advance_over(const char* begin, const char* end)
  {
    if (end == nullptr) return *this;
    for (const char* p = begin; p < end; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == 0) break;
      if (c == '\n') {
        ++line;
        column = 0;
      }
      else if (c < 0x80 || (c & 0xC0) == 0x80) {
        ++column;
      }
    }
    return *this;
  }

  Offset Offset::measure(const char* begin, const char* end)
  {
    Offset off;
    if (begin == nullptr) return off;
    if (end == nullptr) {
      end = begin;
      while (*end) ++end;
    }
    return off.advance_over(begin, end);
  }

  Position& Position::operator+=(const Offset& off)
  {
    if (off.line != 0) column = off.column;
    else column += off.column;
    line += off.line;
    return *this;
  }

}
