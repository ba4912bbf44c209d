#pragma once
// libturbojpeg and libwebp, opened the first time a JPEG or WebP image is read or written: an
// SVG rendered to PNG never loads them. Each answers its functions, or why the library could
// not be loaded.
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <expected>
#include <string>
#include "platform/result.hpp"

namespace vxl::vector {

struct TurboJpeg {
  decltype(&::tjInitDecompress) tjInitDecompress;
  decltype(&::tjInitCompress) tjInitCompress;
  decltype(&::tjDestroy) tjDestroy;
  decltype(&::tjDecompressHeader3) tjDecompressHeader3;
  decltype(&::tjDecompress2) tjDecompress2;
  decltype(&::tjCompress2) tjCompress2;
  decltype(&::tjFree) tjFree;
  decltype(&::tjGetErrorStr2) tjGetErrorStr2;
  decltype(&::tjGetErrorCode) tjGetErrorCode;
};

struct Webp {
  decltype(&::WebPGetInfo) WebPGetInfo;
  decltype(&::WebPDecodeRGBAInto) WebPDecodeRGBAInto;
  decltype(&::WebPConfigInitInternal) WebPConfigInitInternal;
  decltype(&::WebPPictureInitInternal) WebPPictureInitInternal;
  decltype(&::WebPPictureImportRGBA) WebPPictureImportRGBA;
  decltype(&::WebPPictureFree) WebPPictureFree;
  decltype(&::WebPEncode) WebPEncode;
  decltype(&::WebPMemoryWriterInit) WebPMemoryWriterInit;
  decltype(&::WebPMemoryWrite) WebPMemoryWrite;
  decltype(&::WebPMemoryWriterClear) WebPMemoryWriterClear;

  // The header's inline initialisers, through the loaded library.
  bool config_init(WebPConfig* config) const {
    return WebPConfigInitInternal(config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION) != 0;
  }
  bool picture_init(WebPPicture* picture) const {
    return WebPPictureInitInternal(picture, WEBP_ENCODER_ABI_VERSION) != 0;
  }
};

Result<const TurboJpeg*> turbojpeg();
Result<const Webp*> webp();

}  // namespace vxl::vector
