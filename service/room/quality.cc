#include "service/room/quality.h"

#include <initializer_list>

#include "group_video_access.pb.h"

namespace veltro::service {
namespace {

namespace pb = im::groupvideo::access;

constexpr uint32_t kFullBandCodec = 0x1007;
constexpr uint32_t kNoVideo = 1;
constexpr uint32_t kVp8 = 2;
constexpr uint32_t kH264 = 5;
constexpr uint32_t kVideoMtu = 1100;

// The datagram layer, in milliseconds and packets.
constexpr uint16_t kSendQueuePeriod = 2000;
constexpr uint16_t kMinResendInterval = 200;
constexpr uint16_t kMaxResendInterval = 2000;
constexpr uint16_t kRoundTripAllowance = 150;
constexpr uint16_t kGapWait = 200;
constexpr uint16_t kRequestInterval = 100;
constexpr uint16_t kReceiveTimeout = 2500;
constexpr uint16_t kReceiveDelayLimit = 2000;
constexpr uint16_t kMaxResends = 5;
constexpr uint16_t kResendsPerTick = 10;

// A member leaves at 0 what it has no wish for.
uint32_t FirstSet(std::initializer_list<uint32_t> values) {
  for (const uint32_t value : values) {
    if (value != 0) return value;
  }
  return 0;
}

void FillAudio(const pb::SpeciAudParam& wish, pb::AudioControl& audio) {
  audio.set_value1(FirstSet({wish.sample_rate(), 48000}));
  audio.set_value2(FirstSet({wish.codec(), kFullBandCodec}));
  audio.set_value3(FirstSet({wish.channels(), 1}));
  audio.set_value4(FirstSet({wish.bitrate(), 48000}));
  audio.set_value5(FirstSet({wish.duration(), 20}));
  audio.set_flag11(wish.aec());
  audio.set_flag12(wish.agc());
  audio.set_flag13(wish.ans());
  audio.set_flag15(wish.vad());
  audio.set_value17(wish.jitter_max_low());
  audio.set_value18(wish.jitter_max_high());
  audio.set_value19(wish.jitter_scale());
  audio.set_value20(wish.jitter_min());
}

void FillVideo(const pb::SpeciVidParam& wish, pb::VideoControl& video) {
  pb::ViewStruct& big = *video.mutable_view1();
  big.set_value2(wish.proto() == kVp8 ? kVp8 : kH264);
  big.set_value3(FirstSet({wish.height(), wish.max_height(), 480}));
  big.set_value4(FirstSet({wish.width(), wish.max_width(), 640}));
  big.set_value5(FirstSet({wish.fps(), 15}));
  big.set_value6(FirstSet({wish.bitrate(), wish.max_bitrate(), 500}));
  big.set_value7(1);
  big.set_value8(FirstSet({wish.gop(), 2 * big.value5()}));
  big.set_value12(kVideoMtu);
  big.set_value13(wish.min_qp());
  big.set_value14(FirstSet({wish.max_qp(), 40}));
  big.set_value18(kVideoMtu);
  big.set_value19(kVideoMtu);
  big.set_value27(wish.clarity_switch());
  big.set_value28(wish.clarity_grade());

  pb::ViewStruct& small = *video.mutable_view2();
  if (!wish.small_video_switch()) return small.set_value2(kNoVideo);
  small = big;
  small.set_value3(144);
  small.set_value4(192);
  small.set_value6(100);
}

void FillDatagramLayer(pb::UDTParam& layer) {
  layer.set_flag(1);
  layer.set_sendq(kSendQueuePeriod);
  layer.set_min_resend(kMinResendInterval);
  layer.set_max_resend(kMaxResendInterval);
  layer.set_rtt(kRoundTripAllowance);
  layer.set_reget1(kGapWait);
  layer.set_reget2(kRequestInterval);
  layer.set_timeout(kReceiveTimeout);
  layer.set_recvq(kReceiveDelayLimit);
  layer.set_resend_cnt(kMaxResends);
  layer.set_timer_resend_cnt(kResendsPerTick);
}

CBIBuffer ProtobufSettings(const Request& entry, bool datagram_layer) {
  pb::GroupVideoBodyReq request;
  if (!request.ParseFromArray(entry.body.data(), static_cast<int>(entry.body.size()))) request.Clear();
  const pb::AbilityOption& ability = entry.command == cmd::kPbEnter ? request.create_room_and_in_req().ability_option()
                                                                    : request.get_in_room_req().ability_option();
  pb::GroupVideoBodyReq push;
  pb::SelectAbilityReq& settings = *push.mutable_select_ability_req();
  FillAudio(ability.speci_param().aud_param(), *settings.mutable_audio_control());
  FillVideo(ability.speci_param().vid_param(), *settings.mutable_video_control());
  if (datagram_layer) FillDatagramLayer(*settings.mutable_net_control()->mutable_udt_param());
  return ToBuffer(AsBytes(push.SerializeAsString()));
}

CBIBuffer BinarySettings(bool datagram_layer) {
  struct Item {
    uint16_t tag;
    CBIBuffer value;
  };
  // The masks pick rows of the client's preset tables.
  std::vector<Item> items = {
      {3, {0x00, 0x00, 0x08, 0x00}},  // H.264, row 19
      {7, {0x02, 0x00}},              // mono sound, row 1
      {15, {0x00}},                   // no sound processing
  };
  if (datagram_layer) {
    CBIPack layer;
    layer.Adduint8(1);
    for (const uint16_t value : {kSendQueuePeriod, kMinResendInterval, kMaxResendInterval, kRoundTripAllowance,
                                 kGapWait, kRequestInterval, kReceiveTimeout, kReceiveDelayLimit, kMaxResends}) {
      layer.Adduint16(value);
    }
    items.push_back({18, layer.GetBufferOut()});
  }
  CBIPack out;
  out.AddRun<uint16_t>(items, [&](const Item& item) { out.AddTLV(item.tag, item.value); });
  out.Adduint32(0);
  return out.GetBufferOut();
}

}  // namespace

CBIBuffer QualitySettings(const Request& entry, bool datagram_layer) {
  return entry.framing == Framing::kProtobuf ? ProtobufSettings(entry, datagram_layer) : BinarySettings(datagram_layer);
}

}  // namespace veltro::service
