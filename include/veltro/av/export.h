#pragma once

// Marks what libveltro_av.so exports; everything else in it is hidden.
#define VELTRO_AV_EXPORT __attribute__((visibility("default")))
