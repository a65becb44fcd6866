#include "keel/pack.h"

#include "keel/text.h"

namespace veltro {

bool CBIPackReader::GetString(std::string& text, uint64_t length) {
  ByteSpan bytes;
  if (!GetBuf(bytes, length)) return false;
  text = kl::ValidUtf8(AsText(bytes));
  return true;
}

}  // namespace veltro
