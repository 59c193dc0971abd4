#include "os/LazyLibrary.h"

#include <dlfcn.h>

namespace dornaset::os {

LazyLibrary::LazyLibrary(const char* soname, std::string (*setUp)(void* handle)) : soname_(soname), setUp_(setUp) {}

void* LazyLibrary::Symbol(const char* name) {
  std::call_once(loaded_, [this] {
    // Local: the library's names stay out of the global scope, where they
    // would meet the stubs of the same names.
    void* handle = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      failure_ = why != nullptr ? why : std::string(soname_) + ": cannot be loaded";
      return;
    }
    if (setUp_ != nullptr) failure_ = setUp_(handle);
    // A library that could not be set up is never used; it stays loaded,
    // since a set-up may have left pointers into it behind.
    if (failure_.empty()) handle_ = handle;
  });
  if (handle_ == nullptr) return nullptr;
  void* symbol = ::dlsym(handle_, name);
  return symbol;
}

std::string LazyLibrary::Failure() const { return handle_ == nullptr ? failure_ : std::string(); }

}  // namespace dornaset::os
