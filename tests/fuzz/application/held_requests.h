#pragma once

#include <optional>
#include <string>

#include "keel/http_client.h"
#include "keel/pack.h"

// This fuzzer is linked with a kl_create_httpclient of its own, whose requests go nowhere and wait to be answered from
// here. Main thread, while the tasks are settled.
namespace veltro::fuzz {

struct HeldRequest {
  std::string url;
  std::string body;
};

// The request that waits, counted from the latest; the count goes round. Nothing when none does.
std::optional<HeldRequest> PeekRequest(size_t index);

// Ends that request.
void CompleteRequest(size_t index, HttpError error, ByteSpan body = {});

}  // namespace veltro::fuzz
