#include "base/paths.hpp"

#include <cstring>

#include "base/exceptions.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

    void unify_separators(std::string& path)
    {
      for (char& c : path) {
        if (c == '\\') c = '/';
      }
    }

    bool starts_with(const std::string& text, const char* prefix)
    {
      return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
    }

    std::string with_trailing_slash(std::string path)
    {
      if (path.empty() || path.back() != '/') path += '/';
      return path;
    }

    // Past a leading scheme ("file:"), a run of slashes and the one character
    // that ends it: what lies before is never folded.
    size_t folding_start(const std::string& path)
    {
      const size_t n = path.size();
      size_t pos = 0;
      if (n > 0 && is_alpha(path[0])) {
        while (pos < n && is_alnum(path[pos])) ++pos;
        if (pos < n) ++pos;
        if (pos > 0 && pos < n && path[pos] == ':') ++pos;
      }
      while (pos < n && path[pos] == '/') ++pos;
      if (pos < n) ++pos;
      return pos;
    }

    // Where a URL test or an absolute-path test looks: past a leading run of
    // letters and digits and the ":" after it.
    size_t scheme_end(const std::string& path, bool step_over_any)
    {
      const size_t n = path.size();
      size_t pos = 0;
      if (n > 0 && is_alpha(path[0])) {
        while (pos < n && is_alnum(path[pos])) ++pos;
        if (step_over_any) {
          if (pos < n) ++pos;
          if (pos > 0 && pos < n && path[pos] == ':') ++pos;
        }
        else if (pos < n && path[pos] == ':') {
          ++pos;
        }
        else {
          pos = 0;
        }
      }
      return pos;
    }

    // True when no segment between the root and a final slash is empty,
    // "." or "..": folding then gives the path back as it is.
    bool folds_to_itself(const std::string& path)
    {
      const size_t n = path.size();
      const size_t first = path[0] == '/' ? 1 : 0;
      const size_t last = n > first && path.back() == '/' ? n - 1 : n;
      if (first >= last) return false;
      // Import lookups test long paths many times: the slashes are found by
      // memchr, and only the segments' first letters are read.
      const char* text = path.data();
      size_t begin = first;
      while (true) {
        const void* slash = std::memchr(text + begin, '/', last - begin);
        size_t end = slash ? static_cast<size_t>(static_cast<const char*>(slash) - text) : last;
        size_t length = end - begin;
        if (length == 0) return false;
        if (text[begin] == '.' && (length == 1 || (length == 2 && text[begin + 1] == '.'))) return false;
        if (end == last) return true;
        begin = end + 1;
      }
    }

    // True when normalize_path would give the path back as it is, which
    // most paths handed to it already are.
    bool is_normal(const std::string& path)
    {
      const size_t n = path.size();
      if (n >= 2 && path[0] == '.' && path[1] == '/') return false;
      if (n >= 2 && path[n - 2] == '/' && path[n - 1] == '.') return false;
      const size_t start = folding_start(path);
      for (size_t i = 0; i < n; ++i) {
        char c = path[i];
        if (c == '\\') return false;
        if (c != '/') continue;
        if (i + 2 < n && path[i + 1] == '.' && path[i + 2] == '/') return false;
        if (i > start && path[i - 1] == '/') return false;
      }
      return true;
    }

  }

  std::string current_directory()
  {
    std::string cwd;
    if (!Platform::working_directory(cwd)) throw Exception::OperationError("cwd gone missing");
    return with_trailing_slash(cwd);
  }

  namespace {

    bool names_regular_file(const std::string& resolved)
    {
      if (resolved.empty()) throw Exception::OperationError("Path could not be resolved");
      if (resolved.size() > 0x7FFF) throw Exception::OperationError("Path is too long");
      switch (Platform::file_status(resolved)) {
        case Platform::File_Status::regular: return true;
        case Platform::File_Status::name_too_long: throw Exception::OperationError("Path is too long");
        case Platform::File_Status::not_regular:
        case Platform::File_Status::missing: break;
      }
      return false;
    }

  }

  bool is_regular_file(const std::string& path)
  {
    // A rooted path resolves alike from any directory: no need to ask for it.
    bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
    bool forward_slashes = path.find('\\') == std::string::npos;
    if (rooted && forward_slashes && folds_to_itself(path)) return names_regular_file(path);
    if (rooted) {
      std::string resolved = path;
      unify_separators(resolved);
      return names_regular_file(fold_path_segments(resolved));
    }
    std::string cwd = current_directory();
    std::string resolved = fold_path_segments(combine_paths(cwd, path));
    if (resolved.empty() || resolved[0] != '/') {
      resolved = fold_path_segments(cwd + resolved);
    }
    return names_regular_file(resolved);
  }

  long last_slash_position(const std::string& path, long limit)
  {
    if (path.empty()) return -1;
    long pos = std::min(limit, static_cast<long>(path.size()) - 1);
    for (; pos >= 0; --pos) {
      if (path[pos] == '/' || path[pos] == '\\') return pos;
    }
    return -1;
  }

  std::string normalize_path(std::string path)
  {
    if (is_normal(path)) return path;
    unify_separators(path);

    // "/./" loses its "/." and the search goes on from the same place, so
    // one pass over the input does the same.
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
      if (path[i] == '/' && i + 2 < path.size() && path[i + 1] == '.' && path[i + 2] == '/') {
        i += 2;
        continue;
      }
      out += path[i++];
    }

    size_t lead = 0;
    while (out.size() - lead >= 2 && out.compare(lead, 2, "./") == 0) lead += 2;
    out.erase(0, lead);
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "/.") == 0) out.resize(out.size() - 2);

    size_t start = folding_start(out);
    std::string folded = out.substr(0, start);
    for (size_t i = start; i < out.size(); ++i) {
      if (out[i] == '/' && i > start && out[i - 1] == '/') continue;
      folded += out[i];
    }
    return folded;
  }

  std::string combine_paths(std::string base, std::string path)
  {
    unify_separators(base);
    unify_separators(path);
    if (base.empty()) return path;
    if (path.empty()) return base;
    if (path.size() >= 2 && is_alpha(path[0]) && path[1] == ':') return path;

    size_t pos = scheme_end(path, false);
    if (pos < path.size() && path[pos] == '/') return path;

    base = with_trailing_slash(base);
    while (path.size() > 3 && starts_with(path, "../")) {
      long p = last_slash_position(base, static_cast<long>(base.size()) - 2);
      size_t size = base.size();
      bool empty_segment = static_cast<size_t>(p + 2) == size;
      bool dot_segment = static_cast<size_t>(p + 3) == size && base[p + 1] == '.';
      if (empty_segment || dot_segment) {
        if (p == -1) break;
        base.resize(p + 1);
        continue;
      }
      path.erase(0, 3);
      if (p != -1) base.resize(p + 1);
    }
    return base + path;
  }

  std::string absolute_path(const std::string& path, const std::string& base, const std::string& cwd)
  {
    // The slash is added only where it is missing: with a working directory
    // of "/" a doubled one would survive normalising as a leading "//".
    std::string directory = combine_paths(with_trailing_slash(cwd), with_trailing_slash(base));
    return normalize_path(combine_paths(directory, path));
  }

  std::string relative_path(const std::string& path, const std::string& base, const std::string& cwd)
  {
    // Only a directory given relative is taken against the working one.
    const bool rooted = !cwd.empty() && (cwd[0] == '/' || cwd[0] == '\\');
    std::string here = rooted ? cwd : current_directory();
    std::string absolute = absolute_path(path, cwd, here);
    std::string absolute_base = absolute_path(base, cwd, here);

    size_t k = scheme_end(path, true);
    if (k >= 3 && k < path.size() && path[k] == '/') return path;

    if (absolute.empty() || absolute_base.empty() || absolute[0] != absolute_base[0]) return absolute;

    size_t index = 0;
    for (size_t i = 0; i < absolute.size() && i < absolute_base.size() && absolute[i] == absolute_base[i]; ++i) {
      if (absolute[i] == '/') index = i + 1;
    }
    std::string rest = absolute.substr(index);
    std::string rest_base = absolute_base.substr(index);

    size_t levels = 0;
    size_t segment = 0;
    for (size_t i = 0; i < rest_base.size(); ++i) {
      if (rest_base[i] != '/') continue;
      if (rest_base.compare(segment, 2, "..") == 0) {
        if (levels > 0) --levels;
      }
      else {
        ++levels;
      }
      segment = i + 1;
    }

    std::string result;
    for (size_t i = 0; i < levels; ++i) result += "../";
    return result + rest;
  }

  std::string display_path(const std::string& relative, const std::string& absolute, const std::string& given)
  {
    if (starts_with(relative, "../")) return given;
    if (given == absolute) return given;
    return relative;
  }

  std::string fold_path_segments(const std::string& path)
  {
    if (path.empty() || folds_to_itself(path)) return path;
    const bool absolute = path[0] == '/';
    const bool trailing = path.back() == '/';

    // What is kept is always some ".." segments followed by plain ones, so
    // the joined text alone, with the two counts, is enough to fold onto.
    std::string out;
    out.reserve(path.size() + 1);
    size_t ups = 0;
    size_t plain = 0;
    size_t begin = 0;
    while (begin <= path.size()) {
      size_t end = path.find('/', begin);
      if (end == std::string::npos) end = path.size();
      size_t length = end - begin;
      const char* segment = path.data() + begin;
      begin = end + 1;
      if (length == 0 || (length == 1 && segment[0] == '.')) continue;
      bool up = length == 2 && segment[0] == '.' && segment[1] == '.';
      if (up && plain > 0) {
        size_t slash = out.find_last_of('/');
        out.resize(slash == std::string::npos ? 0 : slash);
        --plain;
        continue;
      }
      if (up && absolute) continue;
      if (!out.empty()) out += '/';
      out.append(segment, length);
      ++(up ? ups : plain);
    }

    if (absolute) out.insert(out.begin(), '/');
    if (trailing && ups + plain > 0) out += '/';
    if (out.empty()) out = ".";
    return out;
  }

}
