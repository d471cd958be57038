#ifndef VELMORA_OUTPUT_TEXT_BUFFER_HPP
#define VELMORA_OUTPUT_TEXT_BUFFER_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Sass {

  // The bytes a writer has written. Every token of the output is appended
  // here, so the append is a bounds test and a copy; the storage is malloc'd,
  // so the finished text can be handed to a caller that frees it with free().
  // Short texts, as most text forms of single nodes are, stay inside.
  class Text_Buffer {
  public:
    Text_Buffer() : begin_(local_), end_(local_), limit_(local_ + sizeof local_) {}
    Text_Buffer(const Text_Buffer& other) : Text_Buffer() { append(other.data(), other.size()); }
    Text_Buffer(Text_Buffer&& other) noexcept : Text_Buffer() { take(other); }
    Text_Buffer& operator=(const Text_Buffer& other);
    Text_Buffer& operator=(Text_Buffer&& other) noexcept;
    Text_Buffer& operator=(std::string_view text);
    ~Text_Buffer() { free_heap(); }

    const char* data() const { return begin_; }
    size_t size() const { return static_cast<size_t>(end_ - begin_); }
    bool empty() const { return end_ == begin_; }
    // Only on a text that is not empty.
    char back() const { return end_[-1]; }
    std::string_view view() const { return std::string_view(begin_, size()); }
    std::string str() const { return std::string(begin_, size()); }

    void push_back(char c)
    {
      if (end_ == limit_) grow(1);
      *end_++ = c;
    }
    void append(const char* text, size_t length)
    {
      if (static_cast<size_t>(limit_ - end_) < length) grow(length);
      char* out = end_;
      end_ = out + length;
      // Tokens are short: a few moves beat a call for them.
      if (length <= 16) copy_short(out, text, length);
      else std::memcpy(out, text, length);
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    bool has_room(size_t length) const { return static_cast<size_t>(limit_ - end_) >= length; }
    // `length` more bytes, counted as written, for the caller to fill; only
    // where has_room said so.
    char* extend_within(size_t length)
    {
      char* out = end_;
      end_ = out + length;
      return out;
    }
    // `length` more bytes, counted as written, for the caller to fill.
    char* extend(size_t length)
    {
      if (static_cast<size_t>(limit_ - end_) < length) grow(length);
      char* out = end_;
      end_ = out + length;
      return out;
    }
    // Owed line breaks and spaces come one or two at a time.
    void append_repeated(char c, size_t times)
    {
      if (static_cast<size_t>(limit_ - end_) < times) grow(times);
      char* out = end_;
      end_ = out + times;
      if (times > 2) {
        std::memset(out, c, times);
      }
      else if (times > 0) {
        out[0] = c;
        out[times - 1] = c;
      }
    }
    // Empty again, keeping the storage.
    void clear() { end_ = begin_; }
    void prepend(std::string_view text);
    void reserve(size_t capacity);

    // The text with a final NUL, in storage to be freed with free(); the
    // buffer is empty after this.
    char* release();

  private:
    // At most 16 bytes, as two moves that may overlap; all is read first.
    static void copy_short(char* out, const char* text, size_t length)
    {
      if (length >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, text, 8);
        std::memcpy(&tail, text + length - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + length - 8, &tail, 8);
      }
      else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, text, 4);
        std::memcpy(&tail, text + length - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + length - 4, &tail, 4);
      }
      else if (length > 0) {
        char first = text[0], middle = text[length / 2], last = text[length - 1];
        out[0] = first;
        out[length / 2] = middle;
        out[length - 1] = last;
      }
    }
    void grow(size_t extra);
    void take(Text_Buffer& other) noexcept;
    void free_heap();
    bool is_local() const { return begin_ == local_; }

    char* begin_;
    char* end_;
    char* limit_;
    char local_[40];
  };

}

#endif
