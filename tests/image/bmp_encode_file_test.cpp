// Writing files: the bytes on disk are those of the memory encoder; a file is
// replaced only whole; and no failure (no such folder, a read-only folder, a full
// file system, a writer that gives up) leaves a file behind or touches one that is
// there. The full and read-only file systems are small tmpfs mounts where the tests
// may mount (root on Linux), else a file size limit or the folder's permissions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include "decode_helpers.h"
#include "encode_helpers.h"

#ifdef __linux__
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace orl::test {
namespace {

namespace fs = std::filesystem;
using bmp::EncodeFile;
using bmp::EncodeOptions;
using bmp::Status;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder of this test's own, removed afterwards.
class Folder {
 public:
  Folder() {
    static std::mt19937_64 random(std::random_device{}());
    path_ = fs::temp_directory_path() / ("orlevane-encode-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string File(const std::string& name) const {
    const std::u8string utf8 = (path_ / fs::path(std::u8string(name.begin(), name.end()))).u8string();
    return std::string(utf8.begin(), utf8.end());
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      const std::u8string n = entry.path().filename().u8string();
      names.insert(std::string(n.begin(), n.end()));
    }
    return names;
  }

 private:
  fs::path path_;
};

Bytes ReadAll(const std::string& utf8) {
  std::ifstream in(fs::path(std::u8string(utf8.begin(), utf8.end())), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& utf8, const Bytes& bytes) {
  std::ofstream out(fs::path(std::u8string(utf8.begin(), utf8.end())), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes InMemory(const Rgba& p, const EncodeOptions& options = {}) {
  Bytes file;
  EXPECT_EQ(bmp::EncodeMemory(file, p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8, options),
            Status::Ok);
  return file;
}

Status ToFile(const std::string& name, const Rgba& p, const EncodeOptions& options = {}) {
  return EncodeFile(name.c_str(), p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8, options);
}

TEST(EncodeFile, WritesTheMemoryBytesAndReplacesAWholeFile) {
  Folder folder;
  const std::string name = folder.File("pict\xC3\xBCre \xE2\x98\x83.bmp");  // UTF-8
  const Rgba first = Pattern(40, 30, 12);
  ASSERT_EQ(ToFile(name, first), Status::Ok);
  EXPECT_EQ(ReadAll(name), InMemory(first));
  const Rgba second = Pattern(300, 200, 1000);
  EncodeOptions options;
  options.kind = Kind::Rgb24;
  ASSERT_EQ(ToFile(name, second, options), Status::Ok);
  EXPECT_EQ(ReadAll(name), InMemory(second, options));
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"pict\xC3\xBCre \xE2\x98\x83.bmp"}));
  EXPECT_EQ(FirstDifference(second, DecodedRgba(ReadAll(name)), Kind::Rgb24), -1);

  // The same through the C interface.
  const std::string c = folder.File("c.bmp");
  orl_bmp_encode_options o;
  orl_bmp_default_encode_options(&o);
  o.kind = ORL_BMP_KIND_RGB24;
  ASSERT_EQ(orl_bmp_encode_file(c.c_str(), second.px.data(), 300 * 4, 300, 200, ORL_BMP_RGBA8, &o), ORL_BMP_OK);
  EXPECT_EQ(ReadAll(c), InMemory(second, options));
}

// Rows the file stores as the caller holds them (greys that are their own indices,
// indices with their palette, BGR and BGRA) go to the file uncopied, in gathered
// writes: the bytes are still the memory encoder's, over more rows than one write
// takes, with padding or none, either row order and either stride.
TEST(EncodeFile, RowsWrittenFromTheCallersMemoryAreTheMemoryBytes) {
  Folder folder;
  const std::string name = folder.File("rows.bmp");
  struct Case {
    PixelFormat format;
    Kind kind;
    int width, height;
  };
  const Case cases[] = {
      {PixelFormat::Grey8, Kind::Pal8, 301, 1500},   // all 256 greys: the greys are the indices
      {PixelFormat::Grey8, Kind::Pal8, 64, 700},
      {PixelFormat::Bgr8, Kind::Rgb24, 33, 1100},
      {PixelFormat::Bgr8, Kind::Auto, 40, 900},
      {PixelFormat::Bgra8, Kind::Rgba32, 9000, 3},  // rows longer than a chunk
      {PixelFormat::Bgra8, Kind::Rgba32, 1, 2100},
  };
  for (const Case& c : cases)
    for (const bool topDown : {false, true})
      for (const bool negative : {false, true}) {
        SCOPED_TRACE(std::string(FormatName(c.format)) + " " + KindName(c.kind) + " " + std::to_string(c.width) +
                     " x " + std::to_string(c.height) + (topDown ? " top-down" : "") + (negative ? " negative" : ""));
        const Input in = MakeInput(Pattern(c.width, c.height, 256), c.format, negative);
        EncodeOptions options;
        options.kind = c.kind;
        options.topDown = topDown;
        Bytes memory;
        ASSERT_EQ(bmp::EncodeMemory(memory, in.pixels, in.stride, c.width, c.height, c.format, options), Status::Ok);
        ASSERT_EQ(EncodeFile(name.c_str(), in.pixels, in.stride, c.width, c.height, c.format, options), Status::Ok);
        EXPECT_EQ(ReadAll(name), memory);
        EXPECT_EQ(FirstDifference(in.expected, DecodedRgba(memory), c.kind), -1);
      }
  // Indices with their palette.
  const Input indices = MakeInput(Pattern(77, 1300, 256), PixelFormat::Grey8, true);
  std::vector<std::uint8_t> palette(256 * 4);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
  EncodeOptions pal8;
  pal8.kind = Kind::Pal8;
  Bytes memory;
  ASSERT_EQ(bmp::EncodeIndexedMemory(memory, indices.pixels, indices.stride, 77, 1300, palette.data(), 256, pal8),
            Status::Ok);
  ASSERT_EQ(bmp::EncodeIndexedFile(name.c_str(), indices.pixels, indices.stride, 77, 1300, palette.data(), 256, pal8),
            Status::Ok);
  EXPECT_EQ(ReadAll(name), memory);
}

TEST(EncodeFile, FailuresLeaveNoFileAndKeepTheOldOne) {
  Folder folder;
  const Rgba p = Pattern(20, 10, 300);
  const std::string existing = folder.File("kept.bmp");
  const Bytes old = {'o', 'l', 'd'};
  WriteAll(existing, old);

  EXPECT_EQ(ToFile(folder.File("no such folder/a.bmp"), p), Status::WriteFailed);
  EncodeOptions pal1;
  pal1.kind = Kind::Pal1;
  EXPECT_EQ(ToFile(existing, p, pal1), Status::TooManyColours);
  EXPECT_EQ(EncodeFile(existing.c_str(), p.px.data(), 80, 0, 10, PixelFormat::Rgba8), Status::InvalidArgument);
  EXPECT_EQ(EncodeFile(existing.c_str(), nullptr, 80, 20, 10, PixelFormat::Rgba8), Status::InvalidArgument);
  EXPECT_EQ(EncodeFile(nullptr, p.px.data(), 80, 20, 10, PixelFormat::Rgba8), Status::InvalidArgument);
  EXPECT_EQ(EncodeFile("", p.px.data(), 80, 20, 10, PixelFormat::Rgba8), Status::InvalidArgument);
  // A folder where the file should go: the rename fails, the temporary file goes.
  fs::create_directory(folder.path() / "taken");
  EXPECT_EQ(ToFile(folder.File("taken"), p), Status::WriteFailed);
  EXPECT_EQ(orl_bmp_encode_file(folder.File("taken").c_str(), p.px.data(), 80, 20, 10, ORL_BMP_RGBA8, nullptr),
            ORL_BMP_WRITE_FAILED);

  EXPECT_EQ(ReadAll(existing), old);
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"kept.bmp", "taken"}));
  EXPECT_TRUE(fs::is_empty(folder.path() / "taken"));
}

// A writer that takes `limit` bytes, then refuses; it records the pieces it got.
class FailingWriter final : public bmp::Writer {
 public:
  explicit FailingWriter(std::size_t limit) : limit_(limit) {}
  bool Write(const void* data, std::size_t n) noexcept override {
    largest = std::max(largest, n);
    if (n > limit_ - bytes.size()) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return true;
  }
  Bytes bytes;
  std::size_t largest = 0;

 private:
  std::size_t limit_;
};

TEST(EncodeWriter, StreamsInPiecesOfAtMostOneMebibyteAndStopsWhenTheWriterFails) {
  // 4 MiB of 32-bit rows, and run-length rows.
  const Rgba big = Pattern(1024, 1024, 5000);
  const Rgba runs = Pattern(1500, 400, 200);
  for (const auto& [picture, kind] : {std::pair{&big, Kind::Rgba32}, {&runs, Kind::Rle8}}) {
    SCOPED_TRACE(KindName(kind));
    EncodeOptions options;
    options.kind = kind;
    const Bytes expected = InMemory(*picture, options);
    FailingWriter all(SIZE_MAX);
    ASSERT_EQ(bmp::Encode(all, picture->px.data(), picture->width * 4, picture->width, picture->height,
                          PixelFormat::Rgba8, options),
              Status::Ok);
    EXPECT_EQ(all.bytes, expected);
    EXPECT_LE(all.largest, std::size_t{1} << 20);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{100}, expected.size() / 2, expected.size() - 1}) {
      FailingWriter some(limit);
      EXPECT_EQ(bmp::Encode(some, picture->px.data(), picture->width * 4, picture->width, picture->height,
                            PixelFormat::Rgba8, options),
                Status::WriteFailed)
          << limit;
    }
  }
}

#ifdef __linux__
// A tmpfs of `kib` KiB mounted on the folder, unmounted at the end; or nothing
// where this process may not mount.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, int kib) : at_(at) {
    const std::string options = "size=" + std::to_string(kib) + "k";
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Limits the size of files this process writes, as a full disk would; a write
// past it fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  bool Set() const { return set_; }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
  bool set_ = false;
};

TEST(EncodeFile, AFullFileSystemLeavesNoFileAndKeepsTheOldOne) {
  Folder folder;
  SmallFileSystem tmpfs(folder.path(), 64);
  const std::string existing = folder.File("kept.bmp");
  const Bytes old = InMemory(Pattern(7, 7, 3));
  WriteAll(existing, old);
  const Rgba big = Pattern(300, 300, 1000);  // 270 KB of 24-bit rows
  EncodeOptions options;
  options.kind = Kind::Rgb24;
  // 90 KB of grey rows, written from the caller's memory.
  const Input greys = MakeInput(Pattern(300, 300, 256), PixelFormat::Grey8, false);
  EncodeOptions pal8;
  pal8.kind = Kind::Pal8;
  const auto writeAll = [&] {
    EXPECT_EQ(ToFile(existing, big, options), Status::WriteFailed);
    EXPECT_EQ(ToFile(folder.File("new.bmp"), big, options), Status::WriteFailed);
    EXPECT_EQ(EncodeFile(existing.c_str(), greys.pixels, greys.stride, 300, 300, PixelFormat::Grey8, pal8),
              Status::WriteFailed);
    EXPECT_NE(std::string(bmp::EncodeMessage()).find("writing"), std::string::npos) << bmp::EncodeMessage();
  };
  if (tmpfs.Mounted()) {
    writeAll();
  } else {
    FileSizeLimit limit(64 * 1024);
    if (!limit.Set()) GTEST_SKIP() << "neither a tmpfs nor a file size limit can be had here";
    writeAll();
  }
  EXPECT_EQ(ReadAll(existing), old);
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"kept.bmp"}));
  // Room again: the same call succeeds.
  EXPECT_EQ(ToFile(existing, Pattern(20, 20, 3)), Status::Ok);
}

TEST(EncodeFile, AReadOnlyFolderLeavesNoFileAndKeepsTheOldOne) {
  Folder folder;
  const std::string existing = folder.File("kept.bmp");
  const Bytes old = {'o', 'l', 'd'};
  SmallFileSystem tmpfs(folder.path(), 64);
  WriteAll(existing, old);
  if (tmpfs.Mounted()) {
    ASSERT_TRUE(tmpfs.MakeReadOnly());
  } else {
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // A process that may override permissions (root) writes there all the same.
    const std::string probe = folder.File("probe");
    WriteAll(probe, {1});
    if (fs::exists(probe)) {
      fs::remove(probe);
      GTEST_SKIP() << "this process writes into read-only folders, and cannot mount here";
    }
  }
  const Rgba p = Pattern(30, 30, 10);
  EXPECT_EQ(ToFile(existing, p), Status::WriteFailed);
  EXPECT_EQ(ToFile(folder.File("new.bmp"), p), Status::WriteFailed);
  EXPECT_EQ(ReadAll(existing), old);
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"kept.bmp"}));
}
#endif

}  // namespace
}  // namespace orl::test
