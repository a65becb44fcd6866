/*
 * Copies the error correction, packet size and encoder settings of one stream into the media
 * engine's parameter set. Picture size, frame rate, bit rate and QP range are left alone.
 */
#include "zorsdk/records/control.h"

namespace veltro {

void StreamQosToParam(const tagViewStruct& view, tagVideoQosParam& param) {
  param.uiFecType = view.dwFecType;
  param.uiIMtu = view.dwIMtu;
  param.uiSPMtu = view.dwSPMtu;
  param.uiPMtu = view.dwPMtu;
  param.uiIFecPrecent = view.dwIFecPercent;
  param.uiSPFecPercent = view.dwSPFecPercent;
  param.uiPFecPercent = view.dwPFecPercent;
  param.uiIFecMinPkg = view.dwIFecMinPkg;
  param.uiSPFecMinPkg = view.dwSPFecMinPkg;
  param.uiPFecMinPkg = view.dwPFecMinPkg;
  param.uiIMinPkgSize = view.dwIMinPkgSize;
  param.uiSPMinPkgSize = view.dwSPMinPkgSize;
  param.uiPMinPkgSize = view.dwPMinPkgSize;
  param.uiGop = view.dwGop;
  param.uiEncMode = view.dwEncMode;
  param.uiUseHWAccelerate = view.dwUseHWAccelerate;
  param.uiUseRateTune = view.dwUseRateTune;
  // tagViewStruct has no counterpart for this one, so any earlier value is reset.
  param.uiFms = 0;
}

}  // namespace veltro
