#ifndef VELMORA_BASE_POSITION_HPP
#define VELMORA_BASE_POSITION_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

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

  // Where the text of a span lies: its path, source and file index. A compile
  // meets few of them, so nodes keep a 16-bit index into one table that all
  // threads share. Its entries never move, so reading one takes no lock.
  // Each compile takes its entries through a lease and gives them back when
  // it ends, for later compiles to reuse: what is in use is bounded by the
  // compiles alive at once, not by how many ran before. An origin that finds
  // no free entry has no index, and its span is kept whole instead.
  namespace Span_Origins {
    struct Origin {
      const char* path;
      const char* source;
      size_t file;
    };

    constexpr uint16_t none = UINT16_MAX;
    constexpr size_t capacity = none;
    // Origins met outside any compile (tables built at load, tests) keep
    // their entries for the whole run, so only this many get one.
    constexpr size_t lasting_limit = 1024;

    class Lease;

    namespace Detail {
      constexpr size_t cached = 8;
      // The origins this thread met last in the lease it works in, so that
      // packing a span seldom searches the lease. Emptied whenever the thread
      // enters or leaves a lease: an entry is given back only once no thread
      // works in its lease. Index 0 is the origin of all zeros, never given
      // back, so an empty entry is a true one.
      struct Thread_Cache {
        Origin last;
        uint16_t last_index;
        Origin seen[cached];
        uint16_t indices[cached];
        Lease* lease;
      };
      // Defined here so that every use knows it needs no initialiser call.
      inline thread_local Thread_Cache cache;
      extern Origin table[capacity];

      uint16_t index_slow(const char* path, const char* source, size_t file);
    }

    // The origin's index, or `none` when it has none.
    inline uint16_t index_of(const char* path, const char* source, size_t file)
    {
      const Detail::Thread_Cache& own = Detail::cache;
      if (own.last.source == source && own.last.path == path && own.last.file == file) return own.last_index;
      return Detail::index_slow(path, source, file);
    }

    inline const Origin& at(uint16_t index) { return Detail::table[index]; }

    // The entries of one compile, given back when it is destroyed: no span
    // packed under it may be read after that.
    class Lease {
    public:
      Lease() = default;
      ~Lease();
      Lease(const Lease&) = delete;
      Lease& operator=(const Lease&) = delete;

    private:
      friend uint16_t Detail::index_slow(const char* path, const char* source, size_t file);
      // The origin's entry, taken for this lease when it has none yet;
      // `none` when no entry is free. A lease is used by one thread at a time.
      uint16_t index_of(const Origin& origin);
      void hold(uint16_t index);
      void place(uint16_t index);

      // Open addressing over the entries held, `none` where a slot is empty.
      std::vector<uint16_t> slots_;
      size_t held_ = 0;
    };

    // While it lives, the spans packed on this thread take their origins'
    // entries from the lease. Scopes nest; each undoes its own.
    class Scope {
    public:
      explicit Scope(Lease& lease);
      ~Scope();
      Scope(const Scope&) = delete;
      Scope& operator=(const Scope&) = delete;

    private:
      Lease* outer_;
    };

    // The entries taken now, by all leases and outside them.
    size_t in_use();
  }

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
