// The pieces from which every strategy puts its encoder settings together.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zorsdk/records/ability_option.h"
#include "zorsdk/videologic/qos/flow_ctrl_records.h"
#include "zorsdk/videologic/qos/push_formats.h"

namespace veltro {

// From this loss on, the least number of redundant packets and the least packet size, for I, SP and P frames.
struct LossTier {
  uint32_t loss_percent;
  uint32_t min_packets[3];
  uint32_t min_sizes[3];
};

inline constexpr LossTier kMotionTiers[] = {
    {18, {3, 3, 2}, {600, 550, 500}},
    {8, {3, 2, 1}, {600, 550, 500}},
    {0, {2, 1, 0}, {700, 650, 600}},
};

// The tiers run from the worst loss down to 0.
void SetLossTier(tagVideoQosParam& param, std::span<const LossTier> tiers, uint32_t loss_percent);

// H.264 on the big stream, with all that the step decided.
tagVideoQosParam StepToQosParam(const tagMediaFlowCtrl& step, uint32_t gt, uint32_t mtu);

void SetPicture(tagVideoStreamQos& stream, uint32_t codec, const tagVideoEncInfo& entry);

// For log lines.
std::string DescribeStream(const tagVideoStreamQos& stream);

// An ability mask as it travels.
CBIBuffer MaskBytes(uint32_t mask, size_t size = 4);

void OfferCodecs(tagZorAbilityOption& option, CBIBuffer vp8_encode, CBIBuffer vp8_decode, CBIBuffer h264_encode,
                 CBIBuffer h264_decode);

}  // namespace veltro
