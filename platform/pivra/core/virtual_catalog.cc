#include "pivra/core/virtual_catalog.h"

#include <filesystem>
#include <sstream>

#include "pivra/core/folder.h"
#include "pivra/core/pattern_source.h"
#include "pivra/core/y4m_source.h"

namespace veltro::pivra {
namespace {

namespace fs = std::filesystem;

constexpr char kIdPrefix[] = "virtual:";

fs::file_type TypeOf(const fs::path& path) {
  std::error_code error;
  return fs::status(path, error).type();
}

bool IsFile(const fs::path& path) { return TypeOf(path) == fs::file_type::regular; }

// Lets a source work only while its file exists.
template <class Source>
class Pluggable final : public Source {
 public:
  template <class... Args>
  explicit Pluggable(fs::path file, Args&&... args) : Source(std::forward<Args>(args)...), file_(std::move(file)) {
    CheckPlugged();
  }

  std::optional<Frame> Read(const CaptureSettings& settings) override {
    CheckPlugged();
    return Source::Read(settings);
  }

 private:
  void CheckPlugged() const {
    if (!IsFile(file_)) throw SourceError(file_.string() + " was unplugged");
  }

  const fs::path file_;
};

Camera PatternCamera() {
  return {std::string(kIdPrefix) + "pattern", "Test pattern", PatternSource::Formats,
          [](const CaptureSettings&) { return std::make_unique<PatternSource>(); }};
}

Camera FileCamera(const fs::path& file) {
  Camera camera{kIdPrefix + file.string(), file.stem().string()};
  if (file.extension() == ".pattern") {
    camera.list_formats = PatternSource::Formats;
    camera.open = [file](const CaptureSettings&) { return std::make_unique<Pluggable<PatternSource>>(file); };
  } else {
    camera.list_formats = [file] { return std::vector{Y4mSource(file).Format()}; };
    camera.open = [file](const CaptureSettings&) { return std::make_unique<Pluggable<Y4mSource>>(file, file); };
  }
  return camera;
}

std::vector<std::string> Entries(const std::string& list) {
  if (IsFile(list)) return {list};  // its name may hold commas
  std::vector<std::string> entries;
  std::istringstream stream(list);
  for (std::string entry; std::getline(stream, entry, ',');) {
    if (entry != "none") entries.push_back(entry);
  }
  return entries;
}

}  // namespace

std::vector<Camera> VirtualCatalog::List() const {
  std::vector<Camera> cameras;
  for (const std::string& entry : Entries(list_)) {
    if (entry == "pattern") {
      Add(cameras, PatternCamera());
    } else if (IsFile(entry)) {
      Add(cameras, FileCamera(entry));
    } else {
      for (const fs::path& file : ListFolder(entry)) {
        if ((file.extension() == ".pattern" || file.extension() == ".y4m") && IsFile(file))
          Add(cameras, FileCamera(file));
      }
    }
  }
  return cameras;
}

std::string VirtualCatalog::Stamp() const {
  std::string stamp;
  for (const Camera& camera : List()) stamp += camera.id + '\n';
  return stamp;
}

}  // namespace veltro::pivra
