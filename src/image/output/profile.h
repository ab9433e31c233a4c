#pragma once

// The colour profile: an embedded ICC profile taken to sRGB, and the check of
// what it would cost before it is opened.
#include <cstddef>
#include <cstdint>

#include "decode/header.h"

namespace orl::bmp {

// Profiles are a few KiB, a large one with lookup tables a few hundred; a larger
// one is no real profile, and is ignored without being read.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{4} << 20;

// The most a profile may hold before it is taken as too costly to use (the pixels
// stay as they are, as for a profile that cannot be parsed): tags, stages in a
// multi-process element tag (D2Bx, B2Dx), segments in one of its curves, inputs of
// a lookup table and points in its grid.
inline constexpr std::uint32_t kMaxProfileTags = 100;
inline constexpr std::uint32_t kMaxProfileStages = 16;
inline constexpr std::uint32_t kMaxProfileCurveSegments = 64;
inline constexpr std::uint32_t kMaxProfileLutInputs = 4;
inline constexpr std::uint64_t kMaxProfileGridPoints = std::uint64_t{1} << 20;

// Whether the profile of `size` bytes at `profile` is within those limits, read
// from its tag table and the headers of its tables alone.
bool ProfileCostBounded(const std::uint8_t* profile, std::size_t size);

// A transform from an embedded profile to sRGB, made once per picture and applied
// to RGBA8 pixels in place, alpha kept. A profile that cannot be used (or a build
// without Little CMS) makes none, and the pixels stay as they are.
class ProfileTransform {
 public:
  ProfileTransform() = default;
  ~ProfileTransform();
  ProfileTransform(const ProfileTransform&) = delete;
  ProfileTransform& operator=(const ProfileTransform&) = delete;

  // `pixels`: how many pixels it will convert in all; a few go through the chain
  // itself rather than through a table sampled from it first.
  bool Make(const Header& header, const std::uint8_t* profile, std::size_t size, std::uint64_t pixels);
  bool Usable() const { return transform_ != nullptr; }
  void Apply(std::uint8_t* rgba, std::size_t count) const;

 private:
  [[maybe_unused]] void* context_ = nullptr;
  void* transform_ = nullptr;
};

}  // namespace orl::bmp
