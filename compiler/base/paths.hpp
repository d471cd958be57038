#ifndef VELMORA_BASE_PATHS_HPP
#define VELMORA_BASE_PATHS_HPP

#include <string>

namespace Sass {

  // The working directory with a trailing "/"; throws
  // Exception::OperationError "cwd gone missing" when it cannot be read.
  std::string current_directory();

  // True when the path (taken against the working directory) names an
  // existing regular file; directories, FIFOs and devices are not files.
  // Throws Exception::OperationError "Path is too long" or
  // "Path could not be resolved".
  bool is_regular_file(const std::string& path);

  // Position of the last "/" or "\" at or before `limit`, or -1.
  long last_slash_position(const std::string& path, long limit);

  // Unifies separators, removes "." segments and doubled slashes; ".." stays.
  std::string normalize_path(std::string path);

  // Joins `path` onto `base`, folding leading "../" into the base; an
  // absolute path or URL comes back as it is. Not normalised.
  std::string combine_paths(std::string base, std::string path);

  std::string absolute_path(const std::string& path, const std::string& base, const std::string& cwd);
  std::string relative_path(const std::string& path, const std::string& base, const std::string& cwd);

  // How messages show a path: the caller's form when the relative one leaves
  // the working directory or the caller gave the absolute one.
  std::string display_path(const std::string& relative, const std::string& absolute, const std::string& given);

  // `path` with "." and "seg/.." folded lexically, as the file system would
  // resolve it; for comparing paths that name the same file.
  std::string fold_path_segments(const std::string& path);

}

#endif
