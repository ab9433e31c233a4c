// Embedded colour profiles: the decoded pixels are taken from the file's ICC
// profile to sRGB with Little CMS. Every Little CMS call runs in a context of its
// own whose error handler drops the messages. A build without Little CMS takes
// every picture as sRGB.
#include <algorithm>
#include <atomic>
#include <memory>
#include <type_traits>

#include "common/test_hooks.h"
#include "output/profile.h"

#if ORLEVANE_WITH_LCMS
#include <lcms2.h>
#endif

namespace orl::bmp {
namespace {
std::atomic<std::uint64_t> g_profilesOpened{0};
}  // namespace

std::uint64_t ProfilesOpened() noexcept { return g_profilesOpened.load(std::memory_order_relaxed); }

#if ORLEVANE_WITH_LCMS

namespace {

// Below this many pixels taking each through the chain costs less than sampling
// the chain into a table first, which Little CMS does otherwise (a few ms).
constexpr std::size_t kDirectPixels = 4096;

// bV5Intent names one LCS_GM_* value; any other is taken as LCS_GM_IMAGES, the one
// writers put there by default.
cmsUInt32Number RenderingIntent(std::uint32_t intent) {
  switch (intent) {
    case 1: return INTENT_SATURATION;              // LCS_GM_BUSINESS
    case 2: return INTENT_RELATIVE_COLORIMETRIC;   // LCS_GM_GRAPHICS
    case 8: return INTENT_ABSOLUTE_COLORIMETRIC;   // LCS_GM_ABS_COLORIMETRIC
    default: return INTENT_PERCEPTUAL;             // LCS_GM_IMAGES (4)
  }
}

void DropMessage(cmsContext, cmsUInt32Number, const char*) {}

struct ContextFree {
  void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};

// A profile the pixels can be taken from: RGB, and one that describes a device or
// a colour space rather than a link between two or a named palette.
bool UsableSource(cmsHPROFILE profile) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData) return false;
  switch (cmsGetDeviceClass(profile)) {
    case cmsSigInputClass:
    case cmsSigDisplayClass:
    case cmsSigOutputClass:
    case cmsSigColorSpaceClass:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ProfileTransform::Make(const Header& header, const std::uint8_t* profile, std::size_t size,
                            std::uint64_t pixels) {
  if (profile == nullptr || size == 0 || size > kMaxProfileBytes || pixels == 0) return false;
  if (!ProfileCostBounded(profile, size)) return false;
  std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextFree> context(cmsCreateContext(nullptr, nullptr));
  if (!context) return false;
  cmsSetLogErrorHandlerTHR(context.get(), DropMessage);

  g_profilesOpened.fetch_add(1, std::memory_order_relaxed);
  const std::unique_ptr<void, ProfileClose> source(
      cmsOpenProfileFromMemTHR(context.get(), profile, static_cast<cmsUInt32Number>(size)));
  if (!source || !UsableSource(source.get())) return false;
  const std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfileTHR(context.get()));
  if (!srgb) return false;
  // The pixels are converted in place, so their alpha stays as it is without being
  // copied (copying costs a fifth of the transform's time). A palette or a small
  // picture goes through the chain itself; a larger one through the table Little
  // CMS samples from it.
  cmsUInt32Number flags = 0;
  if (pixels < kDirectPixels) flags |= cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
  transform_ = cmsCreateTransformTHR(context.get(), source.get(), TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8,
                                     RenderingIntent(header.intent), flags);
  if (transform_ == nullptr) return false;
  context_ = context.release();
  return true;
}

ProfileTransform::~ProfileTransform() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
  if (context_ != nullptr) cmsDeleteContext(static_cast<cmsContext>(context_));
}

void ProfileTransform::Apply(std::uint8_t* rgba, std::size_t count) const {
  if (transform_ == nullptr) return;
  // cmsDoTransform counts pixels in 32 bits.
  constexpr std::size_t kChunk = std::size_t{1} << 24;
  for (std::size_t done = 0; done < count; done += kChunk) {
    const std::size_t n = std::min(kChunk, count - done);
    cmsDoTransform(transform_, rgba + 4 * done, rgba + 4 * done, static_cast<cmsUInt32Number>(n));
  }
}

#else

bool ProfileTransform::Make(const Header&, const std::uint8_t*, std::size_t, std::uint64_t) { return false; }
ProfileTransform::~ProfileTransform() = default;
void ProfileTransform::Apply(std::uint8_t*, std::size_t) const {}

#endif

}  // namespace orl::bmp
