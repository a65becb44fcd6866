// Loaded before the codec library, as by LD_PRELOAD: no VP8 decoder can be made, as for want of memory. The rest of
// the codec library is its own.

namespace {

constexpr int kMemoryError = 2;  // VPX_CODEC_MEM_ERROR

}  // namespace

extern "C" __attribute__((visibility("default"))) int vpx_codec_dec_init_ver(void*, const void*, const void*, long,
                                                                             int) {
  return kMemoryError;
}
