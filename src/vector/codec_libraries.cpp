/*
 * Opens the two image codec libraries at run time and hands out tables of their functions. Each
 * accessor keeps its load result in a function-local static, so the first call does the work, even
 * when several threads arrive together, and later calls reuse it.
 */
#include "vector/codec_libraries.hpp"

#include "platform/shared_library.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

Result<const TurboJpeg*> turbojpeg() {
  static const auto loaded = platform::load_library<TurboJpeg>(VXL_TURBOJPEG_LIBRARY, [](const auto& lib, auto& api) {
    // The chain stops at the first name that fails to bind. A member added to TurboJpeg needs its
    // own bind here.
    return lib.bind(api.tjInitDecompress, "tjInitDecompress") && lib.bind(api.tjInitCompress, "tjInitCompress") &&
           lib.bind(api.tjDestroy, "tjDestroy") && lib.bind(api.tjDecompressHeader3, "tjDecompressHeader3") &&
           lib.bind(api.tjDecompress2, "tjDecompress2") && lib.bind(api.tjCompress2, "tjCompress2") &&
           lib.bind(api.tjFree, "tjFree") && lib.bind(api.tjGetErrorStr2, "tjGetErrorStr2") &&
           lib.bind(api.tjGetErrorCode, "tjGetErrorCode");
  });
  // A failed load is kept too, so later calls report the same error without another try.
  if (!loaded) return std::unexpected("the JPEG library could not be loaded: " + loaded.error());
  return &loaded->api;
}

Result<const Webp*> webp() {
  static const auto loaded = platform::load_library<Webp>(VXL_WEBP_LIBRARY, [](const auto& lib, auto& api) {
    return lib.bind(api.WebPGetInfo, "WebPGetInfo") && lib.bind(api.WebPDecodeRGBAInto, "WebPDecodeRGBAInto") &&
           lib.bind(api.WebPConfigInitInternal, "WebPConfigInitInternal") &&
           lib.bind(api.WebPPictureInitInternal, "WebPPictureInitInternal") &&
           lib.bind(api.WebPPictureImportRGBA, "WebPPictureImportRGBA") &&
           lib.bind(api.WebPPictureFree, "WebPPictureFree") && lib.bind(api.WebPEncode, "WebPEncode") &&
           lib.bind(api.WebPMemoryWriterInit, "WebPMemoryWriterInit") &&
           lib.bind(api.WebPMemoryWrite, "WebPMemoryWrite") &&
           lib.bind(api.WebPMemoryWriterClear, "WebPMemoryWriterClear");
  });
  if (!loaded) return std::unexpected("the WebP library could not be loaded: " + loaded.error());
  // Points into the static, so callers share it and must not free it.
  return &loaded->api;
}

}  // namespace vxl::vector
