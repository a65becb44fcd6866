#pragma once

#include <veltro/av/export.h>
#include <veltro/av/frame.h>

#include <cstdint>
#include <string>

namespace veltro::av {

// A member of the room; the host's own member is one too. It belongs to the room, and stays valid until the delegate
// call that reports its exit has returned, or until the room is gone. All calls and callbacks are on the main thread.
class VELTRO_AV_EXPORT AVEndpoint {
 public:
  struct Info {
    Info() = default;
    Info(const Info&) = default;
    Info& operator=(const Info&) = default;
    virtual ~Info() = default;

    std::string identifier;
    uint32_t reserved = 0;
    uint32_t client_type = 0;
    bool has_audio = false;
    bool has_video = false;
    bool is_audio_mute = false;  // by MuteAudio
  };

  enum ViewSizeType : int32_t {
    VIEW_SIZE_TYPE_SMALL = 0,  // 192x144, like every value but the next
    VIEW_SIZE_TYPE_BIG = 1,    // 320x240
  };

  // The picture that is asked of the server.
  struct View {
    int32_t video_src_type = VIDEO_SRC_TYPE_CAMERA;
    int32_t size_type = VIEW_SIZE_TYPE_BIG;
  };

  using CompleteCallback = void (*)(std::string identifier, int result, void* custom_data);
  // The array is valid during the call.
  using RequestViewListCompleteCallback = void (*)(std::string* identifier_list, int count, int result,
                                                   void* custom_data);
  using CancelAllViewCompleteCallback = void (*)(int result, void* custom_data);

  // Views these members, entry i of one array belonging to entry i of the other. The arrays are copied. As with each
  // view call, AVRemoteVideoDevice delivers the pictures, and the callback follows only an answer of AV_OK. The
  // host's own member, strangers and members without video are left out, and the callback names the rest.
  static int RequestViewList(const std::string* identifier_list, const View* view_list, int count,
                             RequestViewListCompleteCallback complete_callback, void* custom_data);
  static int CancelAllView(CancelAllViewCompleteCallback complete_callback, void* custom_data);

  virtual const std::string& GetId() = 0;
  virtual const Info& GetInfo() = 0;

  // Each view call replaces all earlier ones: this one views this member alone, and a cancellation ends every view.
  // What is being viewed goes on when a request is refused. While any view call is unanswered, the next is refused, and
  // an operation is over only when its callback has returned. One that is pending when the room ends gets no callback.
  virtual int RequestView(const View& view, CompleteCallback complete_callback, void* custom_data) = 0;
  virtual int CancelView(int video_src_type, CompleteCallback complete_callback, void* custom_data) = 0;

  // Silences the member in this host's playback only; here it then counts as not speaking. A member that leaves and
  // comes back is still silenced, although its new endpoint does not say so.
  virtual bool MuteAudio(bool is_mute) = 0;
  virtual bool IsAudioMute() = 0;

  virtual bool HasVideo() = 0;
  // Whether the member is speaking now.
  virtual bool HasAudio() = 0;

 protected:
  virtual ~AVEndpoint() = default;
};

}  // namespace veltro::av
