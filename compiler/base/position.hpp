#ifndef VELMORA_BASE_POSITION_HPP
#define VELMORA_BASE_POSITION_HPP

#include <cstddef>
#include <cstdint>

namespace Sass {

  // File index of a position that belongs to no loaded source.
  constexpr size_t NO_FILE = SIZE_MAX;

  // A line and column pair (both from 0), or a displacement between two
  // places: lines crossed, and the end column once a line was crossed.
  class Offset {
  public:
    Offset() : line(0), column(0) {}
    Offset(size_t line, size_t column) : line(line), column(column) {}

    // Moves over the bytes up to `end` (or the first NUL): a line feed starts
    // a line, a UTF-8 lead byte adds no column, so an n-byte character adds n - 1.
    Offset advance_over(const char* begin, const char* end);

    // The extent of the text from `begin` to `end`, or to its NUL when `end` is null.
    static Offset measure(const char* begin, const char* end = nullptr);

    bool operator==(const Offset& other) const { return line == other.line && column == other.column; }
    bool operator!=(const Offset& other) const { return !(*this == other); }

    size_t line;
    size_t column;
  };

  class Position : public Offset {
  public:
    Position() : Offset(), file(NO_FILE) {}
    Position(size_t line, size_t column) : Offset(line, column), file(NO_FILE) {}
    Position(size_t line, size_t column, size_t file) : Offset(line, column), file(file) {}

    Position& operator+=(const Offset& off);

    bool operator==(const Position& other) const
    {
      return line == other.line && column == other.column && file == other.file;
    }
    bool operator!=(const Position& other) const { return !(*this == other); }

    size_t file;
  };

  // Where a token or construct came from. The path, the source text and the
  // token pointers are borrowed from the compile context, which keeps them
  // alive for the whole compilation.
  class Source_Span {
  public:
    Source_Span()
      : position(0, 0), path(nullptr), source(nullptr), offset(0, 0),
        prefix(nullptr), begin(nullptr), end(nullptr) {}
    Source_Span(const char* path, const char* source, size_t file = NO_FILE)
      : position(0, 0, file), path(path), source(source), offset(0, 0),
        prefix(nullptr), begin(nullptr), end(nullptr) {}
    Source_Span(const char* path, const char* source, const Position& position, const Offset& offset)
      : position(position), path(path), source(source), offset(offset),
        prefix(nullptr), begin(nullptr), end(nullptr) {}

    // The path as text; a span built with no path reads as "".
    const char* path_text() const { return path ? path : ""; }
    size_t line() const { return position.line; }
    size_t column() const { return position.column; }

    Position position;
    const char* path;
    const char* source;
    Offset offset;
    const char* prefix;
    const char* begin;
    const char* end;
  };

  // Paths of spans made for nodes that have no source text.
  namespace Span_Marker {
    constexpr const char color_table[] = "[COLOR TABLE]";
    constexpr const char not_available[] = "[NA]";
    constexpr const char fake[] = "[FAKE]";
    constexpr const char node[] = "[NODE]";
    constexpr const char selector[] = "[SELECTOR]";
    constexpr const char builtin_function[] = "[built-in function]";
    constexpr const char c_function[] = "[c function]";
  }

}

#endif
