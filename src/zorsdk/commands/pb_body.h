// The bodies of the protobuf commands and pushes. For source files only: it brings in the generated messages.
#pragma once

#include "group_video_access.pb.h"
#include "keel/pack.h"
#include "zorsdk/proto/pb_convert.h"

namespace veltro {

inline bool WritePbBody(const google::protobuf::MessageLite& body, CBIPack& pack) {
  std::string bytes;
  if (!body.SerializeToString(&bytes)) return false;
  pack.AddBuf(AsBytes(bytes));
  return true;
}

inline bool ReadPbBody(const CBIPackReader& reader, google::protobuf::MessageLite& body) {
  return body.ParseFromArray(reader.rest().data(), static_cast<int>(reader.rest().size()));
}

}  // namespace veltro
