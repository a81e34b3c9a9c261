// The image decoder of window icons: the Windows Imaging Component.
#include <windows.h>
// After windows.h.
#include <wincodec.h>

#include "os/error_text.h"
#include "trellis/platform.h"
#include "trellis/win32/wide.h"

namespace trellis {

namespace {

// Releases the one reference that a creating call wrote into p; copying is deleted so that no two
// copies release it.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
};

// COM for the calling thread, as long as the decoder needs it; any
// apartment the thread is in already will do.
struct ComScope {
  // S_FALSE (already in this mode) succeeds and is balanced by CoUninitialize. RPC_E_CHANGED_MODE
  // fails, so nothing is undone for it, and decode_image goes on in the existing apartment.
  HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    if (SUCCEEDED(result)) ::CoUninitialize();
  }
};

// Names the failed step before the system's text for its code.
std::string failure(const char* step, HRESULT result) {
  return std::string(step) + ": " + os::os_error_text(static_cast<int>(result));
}

}  // namespace

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> encoded, int width,
                                               int height) {
  // Checked first because both sizes are cast to UINT below, where a negative value would turn
  // into a huge one.
  if (width <= 0 || height <= 0) return std::unexpected("image size must be positive");
  ComScope com;
  if (FAILED(com.result) && com.result != RPC_E_CHANGED_MODE)
    return std::unexpected(failure("CoInitializeEx", com.result));
  ComPtr<IWICImagingFactory> factory;
  HRESULT r = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&factory.p));
  if (FAILED(r)) return std::unexpected(failure("CoCreateInstance", r));
  ComPtr<IWICStream> stream;
  if (r = factory.p->CreateStream(&stream.p); FAILED(r))
    return std::unexpected(failure("CreateStream", r));
  // The stream reads `encoded` in place; the const_cast only meets the signature, and the bytes
  // are not written.
  if (r = stream.p->InitializeFromMemory(const_cast<BYTE*>(encoded.data()),
                                         static_cast<DWORD>(encoded.size()));
      FAILED(r))
    return std::unexpected(failure("InitializeFromMemory", r));
  ComPtr<IWICBitmapDecoder> decoder;
  // With no preferred vendor, WIC picks the decoder from the data's own format.
  if (r = factory.p->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                             &decoder.p);
      FAILED(r))
    return std::unexpected(failure("CreateDecoderFromStream", r));
  ComPtr<IWICBitmapFrameDecode> frame;
  // Only the first frame is used, whatever else the source holds.
  if (r = decoder.p->GetFrame(0, &frame.p); FAILED(r))
    return std::unexpected(failure("GetFrame", r));
  ComPtr<IWICBitmapScaler> scaler;
  if (r = factory.p->CreateBitmapScaler(&scaler.p); FAILED(r))
    return std::unexpected(failure("CreateBitmapScaler", r));
  // The frame is scaled to exactly width by height with Fant interpolation, whatever its own size
  // or aspect.
  if (r = scaler.p->Initialize(frame.p, static_cast<UINT>(width), static_cast<UINT>(height),
                               WICBitmapInterpolationModeFant);
      FAILED(r))
    return std::unexpected(failure("scale", r));
  ComPtr<IWICFormatConverter> converter;
  if (r = factory.p->CreateFormatConverter(&converter.p); FAILED(r))
    return std::unexpected(failure("CreateFormatConverter", r));
  // The scaled pixels become 32-bit RGBA, four bytes each, with no dithering and no palette.
  if (r = converter.p->Initialize(scaler.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                  nullptr, 0.0, WICBitmapPaletteTypeCustom);
      FAILED(r))
    return std::unexpected(failure("convert", r));
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // Rows are packed with no padding. For example, a 32-pixel-wide image has a stride of 128 bytes,
  // and 32 by 32 needs 4096 bytes.
  const UINT stride = image.width * 4u;
  image.rgba.resize(static_cast<std::size_t>(stride) * image.height);
  // A null rectangle copies the whole scaled image, row after row, into the buffer.
  if (r = converter.p->CopyPixels(nullptr, stride, static_cast<UINT>(image.rgba.size()),
                                  image.rgba.data());
      FAILED(r))
    return std::unexpected(failure("CopyPixels", r));
  return image;
}

}  // namespace trellis
