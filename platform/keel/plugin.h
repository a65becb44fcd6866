#pragma once

#include <filesystem>
#include <string_view>

namespace veltro::kl {

// The folder of the binary that holds this code: the library's, or that of a program which links it statically.
std::filesystem::path LibraryDirectory();

// A shared object, loaded from one given folder and never through the search path. Its code stays mapped for the life
// of the process, so what it made may outlive this handle. Any thread.
class Plugin {
 public:
  // `file_name` is such as "libpivra.so". The handle is empty when it is not there or does not load. A plug-in that is
  // there but does not load is a fault (keel/fault_report.h), told with its path and the loader's message until someone
  // is told, and then never again in the process; one that is not there is none, since some are optional. Anything but
  // a regular file in its place, such as a named pipe, is refused at once and told as "is not a regular file".
  explicit Plugin(std::string_view file_name, const std::filesystem::path& folder = LibraryDirectory());
  Plugin(const Plugin&) = delete;
  ~Plugin();

  explicit operator bool() const { return handle_ != nullptr; }

  // An extern "C" function of the plug-in, or null.
  template <class Function>
  Function* Find(const char* name) const {
    return reinterpret_cast<Function*>(FindSymbol(name));
  }

 private:
  void* FindSymbol(const char* name) const;

  void* handle_ = nullptr;
};

}  // namespace veltro::kl
