#include "zorsdk/videologic/capture/recognizer_registry.h"

#include <map>
#include <set>

#include "keel/immortal.h"
#include "keel/sync.h"

namespace veltro {
namespace {

thread_local bool t_recognizing = false;

class ImageRecognizerDelegate final : public IAVDImageRecognizer {
 public:
  explicit ImageRecognizerDelegate(IAVImageRecognizer* recognizer) : m_pRecognizer(recognizer) {}

  // Cameras that share the delegate call it at the same time, each on its own thread and with a result of its own.
  HRESULT Recognize(std::span<const uint8_t> image, tagSIZE size, std::vector<uint8_t>& result) override {
    t_recognizing = true;
    m_pRecognizer->Recognize(image, size, result);  // may unregister, and so destroy, this delegate
    t_recognizing = false;
    return S_OK;
  }

 private:
  IAVImageRecognizer* const m_pRecognizer;
};

struct tagUnit {
  explicit tagUnit(IAVImageRecognizer* recognizer) : delegate(recognizer) {}

  ImageRecognizerDelegate delegate;
  std::set<const IAVCamera*> setCamera;
};

using Units = std::map<IAVImageRecognizer*, tagUnit>;

kl::Guarded<Units>& Registry() {
  static kl::Immortal<kl::Guarded<Units>> registry;
  return *registry;
}

}  // namespace

IAVDImageRecognizer* RegisterRecognizer(IAVImageRecognizer* recognizer, const IAVCamera* camera) {
  return Registry().With([&](Units& units) {
    tagUnit& unit = units.try_emplace(recognizer, recognizer).first->second;
    unit.setCamera.insert(camera);
    return &unit.delegate;
  });
}

void UnregisterRecognizer(IAVImageRecognizer* recognizer, const IAVCamera* camera) {
  Registry().With([&](Units& units) {
    const auto unit = units.find(recognizer);
    if (unit == units.end()) return;
    unit->second.setCamera.erase(camera);
    if (unit->second.setCamera.empty()) units.erase(unit);
  });
}

bool IsInsideRecognizer() { return t_recognizing; }

}  // namespace veltro
