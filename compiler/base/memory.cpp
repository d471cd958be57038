#include "base/memory.hpp"

#include <vector>

namespace Sass {

  namespace {
    thread_local bool destroying = false;
    thread_local std::vector<SharedObj*>* pending = nullptr;
  }

  void destroy_shared(SharedObj* obj)
  {
    if (destroying) {
      if (pending == nullptr) pending = new std::vector<SharedObj*>();
      pending->push_back(obj);
      return;
    }
    destroying = true;
    delete obj;
    while (pending != nullptr && !pending->empty()) {
      SharedObj* next = pending->back();
      pending->pop_back();
      delete next;
    }
    destroying = false;
  }

}
