// What a host sees of the shared library before it makes its first call.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include "tests/support/files.h"
#include "tests/support/resources.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;

TEST(SharedLibrary, LoadingItStartsNoThreadAndWritesNoFile) {
  const test::TempDir working_folder;
  const fs::path previous = fs::current_path();
  fs::current_path(working_folder.path());
  const fs::path library_folder = fs::path(SHARED_LIBRARY).parent_path();
  const ptrdiff_t files_beside = test::EntryCount(library_folder);
  const ptrdiff_t threads = test::ThreadCount();

  void* const library = dlopen(SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(test::ThreadCount(), threads);
  dlclose(library);  // which leaves it loaded: it is marked never to be unloaded

  EXPECT_EQ(test::EntryCount(working_folder.path()), 0);
  EXPECT_EQ(test::EntryCount(library_folder), files_beside);
  fs::current_path(previous);
}

}  // namespace
}  // namespace veltro
