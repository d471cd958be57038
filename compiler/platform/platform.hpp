#ifndef VELMORA_PLATFORM_PLATFORM_HPP
#define VELMORA_PLATFORM_PLATFORM_HPP

// The only place that talks to the operating system: working directory,
// file tests and whole-file reads, directory listings, the dynamic loader,
// memory pages, the standard error stream and locale-free number reading.
// Failures come back as results; the callers in base turn them into the
// compiler's errors.

#include <cstddef>
#include <string>
#include <vector>

namespace Sass {
  namespace Platform {

    // The working directory as the system gives it (no trailing "/" added);
    // false when it cannot be read (for example after it was removed).
    bool working_directory(std::string& out);

    enum class File_Status { regular, not_regular, missing, name_too_long };

    // Follows symbolic links. `not_regular` covers directories, FIFOs,
    // sockets and devices.
    File_Status file_status(const std::string& path);

    // The whole content of a regular file in a malloc'd block followed by two
    // NUL bytes, its length (without them) in `length`; null when the path
    // names no regular file or reading fails. Free with std::free.
    char* read_file(const std::string& path, size_t* length);

    // The names in a directory, "." and ".." left out, in byte order; empty
    // when it cannot be read.
    std::vector<std::string> directory_entries(const std::string& directory);

    // dlopen(RTLD_NOW | RTLD_LOCAL); null on failure, with the loader's
    // message in `error` when given.
    void* load_library(const std::string& path, std::string* error = nullptr);
    void* library_symbol(void* library, const char* name);
    void close_library(void* library);

    // The lowest address the calling thread's stack may grow down to; null
    // when the system does not tell.
    const char* stack_floor();

    // Address space of `bytes` (a power of two) aligned to its own size,
    // with no memory behind it yet; null when the system refuses.
    void* reserve_pages(size_t bytes);
    // Maps zero-filled pages over `bytes` at `at`, inside a reservation, all
    // at once when `whole` (else each on first touch); false when the system
    // refuses.
    bool map_reserved_pages(void* at, size_t bytes, bool whole);

    // Writes "Out of memory.\n" to the standard error stream and ends the
    // process with status 1 without running static destructors: a pool
    // thread may be the one that fails.
    [[noreturn]] void out_of_memory();

    // Writes the text to file descriptor 2 through stdio and flushes; a
    // non-blocking stream that is momentarily full is retried.
    void write_error_stream(const std::string& text);

    // strtod in the "C" locale: "." is the decimal point whatever the
    // process locale says.
    double read_double(const char* text, char** end = nullptr);

  }
}

#endif
