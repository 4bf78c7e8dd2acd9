#include "library.h"

#include <dlfcn.h>

#include "report.h"

namespace demo {

Library &lib() {
  static Library *library = new Library;
  return *library;
}

bool Library::load(const std::string &path, std::string &error) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    error = why ? why : "cannot load " + path;
    return false;
  }
#define DEMO_BIND(name)                                                                                          \
  name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));                                                 \
  if (!name) missing.push_back(#name);
  DEMO_EXPORTS(DEMO_BIND)
#undef DEMO_BIND
  return true;
}

void missingExport(const char *name) { fail("the library has no %s", name); }

} // namespace demo
