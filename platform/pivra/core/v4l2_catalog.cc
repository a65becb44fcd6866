#include "pivra/core/v4l2_catalog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "keel/text.h"
#include "pivra/core/folder.h"
#include "pivra/core/v4l2_source.h"

namespace veltro::pivra {
namespace {

std::string Text(std::span<const uint8_t> field) {
  const auto* text = reinterpret_cast<const char*>(field.data());
  return kl::ValidUtf8({text, strnlen(text, field.size())});
}

std::vector<tagAVCamParam> Formats(const V4l2Device& device) {
  std::vector<tagAVCamParam> formats;
  for (const V4l2Mode& mode : device.Modes()) {
    formats.push_back({kCaptureFormatI420, mode.size.cx & ~1, mode.size.cy & ~1, mode.frame_rate});
  }
  return formats;
}

}  // namespace

std::vector<std::string> V4l2Catalog::Nodes() const {
  std::vector<std::string> nodes;
  for (const auto& entry : ListFolder(folder_)) {
    if (entry.filename().string().starts_with("video")) nodes.push_back(entry.string());
  }
  std::ranges::stable_sort(nodes, {}, &std::string::size);  // video2 before video10
  return nodes;
}

std::optional<Camera> V4l2Catalog::Identify(const std::string& node) const {
  const V4l2Device device(system_, node);
  // One that we may not open is listed all the same, so that starting it can tell the user why it fails.
  const int error = device.open_error();
  if (error == EACCES || error == EPERM || error == EBUSY) return Camera{"v4l2:" + node, node};

  v4l2_capability capability{};
  if (device.Try(VIDIOC_QUERYCAP, &capability) != 0) return std::nullopt;
  // Most cameras have a second node that carries only metadata; device_caps tells the two apart.
  const uint32_t abilities =
      capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
  if (!(abilities & V4L2_CAP_VIDEO_CAPTURE) || !(abilities & V4L2_CAP_STREAMING)) return std::nullopt;
  // The port and the model, unlike the node's number, stay the same when the camera is plugged in again.
  return Camera{"v4l2:" + Text(capability.bus_info) + ":" + Text(capability.card), Text(capability.card)};
}

std::vector<Camera> V4l2Catalog::List() const {
  std::vector<Camera> cameras;
  for (const std::string& node : Nodes()) {
    std::optional<Camera> camera = Identify(node);
    if (!camera) continue;
    camera->list_formats = [system = system_, node] { return Formats(V4l2Device(system, node)); };
    camera->open = [system = system_, node](const CaptureSettings& settings) {
      return std::make_unique<V4l2Source>(system, node, settings.size);
    };
    Add(cameras, std::move(*camera));
  }
  return cameras;
}

// The change time moves when a node is made anew, and when the user is granted access a moment after it appears.
std::string V4l2Catalog::Stamp() const {
  std::string stamp;
  for (const std::string& node : Nodes()) {
    struct stat status {};
    stat(node.c_str(), &status);
    stamp += kl::Format("%s %ld.%ld\n", node.c_str(), status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
  }
  return stamp;
}

}  // namespace veltro::pivra
