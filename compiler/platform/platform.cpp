/*
 * Answers the compiler's system requests with POSIX calls, turning most failures into null, false,
 * an empty list or a status value. Running out of memory in working_directory or read_file instead
 * ends the process through out_of_memory, which reports via write_error_stream. Opening, reading
 * and writing repeat after an interrupting signal. Pages are obtained in two steps: reserve_pages
 * claims an aligned, inaccessible range, and map_reserved_pages then makes parts of it usable.
 */
#include "platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sass {
  namespace Platform {

    bool working_directory(std::string& out)
    {
      // With a null buffer and size 0 the C library allocates a block as long as the path needs,
      // hence the free below.
      char* cwd = ::getcwd(nullptr, 0);
      if (cwd == nullptr) {
        if (errno == ENOMEM) out_of_memory();
        return false;
      }
      out.assign(cwd);
      std::free(cwd);
      return true;
    }

    File_Status file_status(const std::string& path)
    {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0) {
        return S_ISREG(st.st_mode) ? File_Status::regular : File_Status::not_regular;
      }
      // Any other failure counts as missing, including a directory on the way that may not be
      // searched.
      return errno == ENAMETOOLONG ? File_Status::name_too_long : File_Status::missing;
    }

    namespace {

      // O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
      int open_for_reading(const char* path)
      {
        int fd;
        // Non-blocking, so opening a FIFO without a writer cannot hang; it is
        // refused by the regular-file test right after.
        do fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        while (fd < 0 && errno == EINTR);
        return fd;
      }

      // Reads up to `size` bytes; the count read, or -1 on error. A file that
      // shrank while being read ends early.
      long read_fully(int fd, char* buffer, size_t size)
      {
        size_t done = 0;
        // One read may deliver less than asked: for 10 bytes it can return 6, and the next pass
        // asks for 4 at offset 6.
        while (done < size) {
          ssize_t got = ::read(fd, buffer + done, size - done);
          if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
          }
          if (got == 0) break;
          done += static_cast<size_t>(got);
        }
        return static_cast<long>(done);
      }

    }

    char* read_file(const std::string& path, size_t* length)
    {
      int fd = open_for_reading(path.c_str());
      if (fd < 0) return nullptr;
      // Asked of the open descriptor, not the path, so the file tested is the file read even if
      // the path is replaced meanwhile.
      struct stat st;
      // Directories open on POSIX, and FIFOs or devices never end: only
      // regular files are read.
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
      }
      size_t size = static_cast<size_t>(st.st_size);
      char* data = static_cast<char*>(std::malloc(size + 2));
      if (data == nullptr) out_of_memory();
      long got = read_fully(fd, data, size);
      ::close(fd);
      if (got < 0) {
        std::free(data);
        return nullptr;
      }
      // Placed by the count read, not by st_size: a 10-byte file that shrank to 6 gets its NULs at
      // 6 and 7. An empty file yields just the two NULs.
      data[got] = '\0';
      data[got + 1] = '\0';
      if (length) *length = static_cast<size_t>(got);
      return data;
    }

    std::vector<std::string> directory_entries(const std::string& directory)
    {
      std::vector<std::string> names;
      DIR* dir = ::opendir(directory.c_str());
      if (dir == nullptr) return names;
      while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
      }
      ::closedir(dir);
      // readdir promises no order; sorting makes the result repeatable, with "B" before "a".
      std::sort(names.begin(), names.end());
      return names;
    }

    void* load_library(const std::string& path, std::string* error)
    {
      void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr && error != nullptr) {
        // dlerror clears the pending message as it returns it, so it is called once and its text
        // copied.
        const char* text = ::dlerror();
        *error = text ? text : "";
      }
      return library;
    }

    void* library_symbol(void* library, const char* name)
    {
      // On Linux a null handle means RTLD_DEFAULT to dlsym, which would search the whole process
      // instead of failing.
      if (library == nullptr || name == nullptr) return nullptr;
      return ::dlsym(library, name);
    }

    void close_library(void* library)
    {
      if (library != nullptr) ::dlclose(library);
    }

    const char* stack_floor()
    {
      pthread_attr_t attr;
      if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
      void* low = nullptr;
      size_t size = 0;
      size_t guard = 0;
      const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && size > 0;
      pthread_attr_getguardsize(&attr, &guard);
      pthread_attr_destroy(&attr);
      // The guard area is excluded from the low end: a stack at 0x10000 with a guard of 0x1000 has
      // its floor at 0x11000.
      return known ? static_cast<const char*>(low) + guard : nullptr;
    }

    void* reserve_pages(size_t bytes)
    {
      // Twice the size is reserved, so that an aligned run lies inside; the
      // rest is handed back at once.
      void* wide = ::mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (wide == MAP_FAILED) return nullptr;
      uintptr_t start = reinterpret_cast<uintptr_t>(wide);
      // Rounds up to a multiple of `bytes`; the mask works only for a power of two. With bytes
      // 0x10000 and start 0x23000, aligned is 0x30000, so 0xD000 bytes go back in front and 0x3000
      // behind.
      uintptr_t aligned = (start + bytes - 1) & ~(uintptr_t(bytes) - 1);
      if (aligned > start) ::munmap(wide, aligned - start);
      uintptr_t tail = aligned + bytes;
      if (start + 2 * bytes > tail) ::munmap(reinterpret_cast<void*>(tail), start + 2 * bytes - tail);
      return reinterpret_cast<void*>(aligned);
    }

    bool map_reserved_pages(void* at, size_t bytes, bool whole)
    {
      // MAP_FIXED replaces whatever is mapped there, so the range must be page-aligned and lie
      // within a reservation.
      int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
#ifdef MAP_POPULATE
      if (whole) flags |= MAP_POPULATE;
#else
      static_cast<void>(whole);
#endif
      return ::mmap(at, bytes, PROT_READ | PROT_WRITE, flags, -1, 0) != MAP_FAILED;
    }

    void out_of_memory()
    {
      // The message reaches the descriptor directly, which matters because _exit flushes no stdio
      // buffers.
      write_error_stream("Out of memory.\n");
      ::_exit(1);
    }

    void write_error_stream(const std::string& text)
    {
      // Whatever stdio still holds goes first, so lines keep their order.
      std::fflush(stderr);
      const char* p = text.data();
      size_t left = text.size();
      // A write may take only part of the text, so the rest is offered again. A full non-blocking
      // stream is polled for up to 100 ms per try, without a limit on tries; other errors drop the
      // remainder silently.
      while (left > 0) {
        ssize_t put = ::write(STDERR_FILENO, p, left);
        if (put >= 0) {
          p += put;
          left -= static_cast<size_t>(put);
          continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          struct pollfd pfd = { STDERR_FILENO, POLLOUT, 0 };
          ::poll(&pfd, 1, 100);
          continue;
        }
        return;
      }
    }

    double read_double(const char* text, char** end)
    {
      // Created once, on first use, and kept for the life of the process. If that fails, strtod
      // follows the process locale instead.
      static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
      if (c_locale == static_cast<locale_t>(0)) return std::strtod(text, end);
      return ::strtod_l(text, end, c_locale);
    }

  }
}
