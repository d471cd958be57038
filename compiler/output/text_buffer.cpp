/*
 * Manages the storage behind the buffer: growing it, moving it between buffers and handing it to a
 * caller. begin_ equal to local_ means the text lies inside the object; otherwise begin_ owns a
 * malloc'd block.
 */
#include "output/text_buffer.hpp"

#include <cstdlib>
#include <new>

#include "platform/platform.hpp"

namespace Sass {

  Text_Buffer& Text_Buffer::operator=(const Text_Buffer& other)
  {
    if (this != &other) *this = other.view();
    return *this;
  }

  Text_Buffer& Text_Buffer::operator=(Text_Buffer&& other) noexcept
  {
    if (this != &other) {
      // take expects an empty buffer on its local storage, so the old block goes first and the
      // pointers are reset.
      free_heap();
      begin_ = end_ = local_;
      limit_ = local_ + sizeof local_;
      take(other);
    }
    return *this;
  }

  Text_Buffer& Text_Buffer::operator=(std::string_view text)
  {
    end_ = begin_;
    append(text);
    return *this;
  }

  // Local bytes must be copied, since they live inside the other object; a heap block just changes
  // owner.
  void Text_Buffer::take(Text_Buffer& other) noexcept
  {
    if (other.is_local()) {
      std::memcpy(local_, other.local_, other.size());
      end_ = local_ + other.size();
    }
    else {
      begin_ = other.begin_;
      end_ = other.end_;
      limit_ = other.limit_;
      other.begin_ = other.local_;
      other.limit_ = other.local_ + sizeof other.local_;
    }
    other.end_ = other.begin_;
  }

  void Text_Buffer::free_heap()
  {
    if (!is_local()) std::free(begin_);
  }

  // Capacity at least doubles: 40 becomes 80, but 38 used bytes and 100 more give 138. No member
  // changes until the allocation succeeded, so a throw leaves the text intact.
  void Text_Buffer::grow(size_t extra)
  {
    size_t used = size();
    size_t capacity = static_cast<size_t>(limit_ - begin_);
    size_t wanted = capacity * 2;
    if (wanted < used + extra) wanted = used + extra;
    // Like the string it replaces, a buffer that cannot grow throws.
    char* storage = static_cast<char*>(is_local() ? std::malloc(wanted) : std::realloc(begin_, wanted));
    if (!storage) throw std::bad_alloc();
    if (is_local()) std::memcpy(storage, local_, used);
    begin_ = storage;
    end_ = storage + used;
    limit_ = storage + wanted;
  }

  void Text_Buffer::prepend(std::string_view text)
  {
    if (text.empty()) return;
    size_t used = size();
    if (static_cast<size_t>(limit_ - end_) < text.size()) grow(text.size());
    // The old and new places may overlap, hence memmove.
    std::memmove(begin_ + text.size(), begin_, used);
    std::memcpy(begin_, text.data(), text.size());
    end_ += text.size();
  }

  void Text_Buffer::reserve(size_t capacity)
  {
    // grow adds to the used size, so the difference yields at least the capacity asked for.
    if (static_cast<size_t>(limit_ - begin_) < capacity) grow(capacity - size());
  }

  char* Text_Buffer::release()
  {
    size_t used = size();
    char* text;
    if (is_local()) {
      text = static_cast<char*>(std::malloc(used + 1));
      if (!text) Platform::out_of_memory();
      std::memcpy(text, local_, used);
    }
    else {
      // A full block has no byte left for the NUL and must grow by one.
      if (end_ == limit_) {
        text = static_cast<char*>(std::realloc(begin_, used + 1));
        if (!text) Platform::out_of_memory();
      }
      else {
        text = begin_;
      }
      // Pointing back at local storage keeps the destructor from freeing the block the caller now
      // owns.
      begin_ = local_;
      limit_ = local_ + sizeof local_;
    }
    text[used] = '\0';
    end_ = begin_;
    return text;
  }

}
