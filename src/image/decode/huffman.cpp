// OS/2 2.x Huffman 1D pixel data (compression 3, 1 bit per pixel): the modified
// Huffman code of ITU-T T.4, one-dimensional, read most significant bit first.
//
// Each row is a sequence of runs that alternate white, black, white, ..., starting
// with white (a white run may be 0 long), and whose lengths add up to the width. A
// run is coded as make-up codes (multiples of 64), as many as it needs, and one
// terminating code (0 to 63). An end of line (eleven 0 bits and a 1, after any
// number of 0 fill bits) may stand before a row; six in a row end the data. White
// is palette entry 0, black entry 1. Rows are stored bottom row first.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "common/reason.h"
#include "decode/row_decoders.h"

namespace orl::bmp {
namespace {

// The codes of one colour, as the T.4 tables write them: the terminating codes of
// runs 0 to 63, then the make-up codes of 64 to 1728.
constexpr std::string_view kWhiteCodes[] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
    // 64, 128, ..., 1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101", "01101000",
    "01100111", "011001100", "011001101", "011010010", "011010011", "011010100", "011010101",
    "011010110", "011010111", "011011000", "011011001", "011011010", "011011011", "010011000",
    "010011001", "010011010", "011000", "010011011",
};

constexpr std::string_view kBlackCodes[] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
    // 64, 128, ..., 1728
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011",
    "0000001001100", "0000001001101", "0000001110010", "0000001110011", "0000001110100",
    "0000001110101", "0000001110110", "0000001110111", "0000001010010", "0000001010011",
    "0000001010100", "0000001010101", "0000001011010", "0000001011011", "0000001100100",
    "0000001100101",
};

// The make-up codes of 1792 to 2560, the same for both colours.
constexpr std::string_view kExtendedMakeUpCodes[] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

constexpr int kTerminating = 64;
constexpr int kMakeUps = 27;

// The longest code is 13 bits. A table indexed by the next 13 bits of the stream
// gives the code they start with: its length in the low 4 bits, its run length
// above them; 0 where no code starts so (an end of line among them).
constexpr int kPeekBits = 13;

struct CodeTable {
  std::array<std::uint16_t, 1 << kPeekBits> entries{};
  bool prefixFree = true;  // no code begins another one
};

constexpr void AddCode(CodeTable& table, std::string_view code, std::uint32_t run) {
  std::uint32_t value = 0;
  for (char bit : code) value = value << 1 | (bit == '1' ? 1u : 0u);
  const int spare = kPeekBits - static_cast<int>(code.size());
  const auto entry = static_cast<std::uint16_t>(run << 4 | static_cast<std::uint32_t>(code.size()));
  for (std::uint32_t i = value << spare; i < (value + 1) << spare; ++i) {
    if (table.entries[i] != 0) table.prefixFree = false;
    table.entries[i] = entry;
  }
}

template <std::size_t N>
constexpr CodeTable BuildTable(const std::string_view (&codes)[N]) {
  static_assert(N == kTerminating + kMakeUps);
  CodeTable table;
  for (std::size_t i = 0; i < N; ++i) {
    const auto run = static_cast<std::uint32_t>(i < kTerminating ? i : (i - kTerminating + 1) * 64);
    AddCode(table, codes[i], run);
  }
  for (std::size_t i = 0; i < std::size(kExtendedMakeUpCodes); ++i)
    AddCode(table, kExtendedMakeUpCodes[i], static_cast<std::uint32_t>(1792 + 64 * i));
  return table;
}

constexpr CodeTable kWhite = BuildTable(kWhiteCodes);
constexpr CodeTable kBlack = BuildTable(kBlackCodes);
static_assert(kWhite.prefixFree && kBlack.prefixFree, "each colour's codes are a prefix code");

// The stream's bits, most significant first, through a 64-bit window whose valid
// bits stand at the top and are followed by 0 bits.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : next_(data), end_(data + size) {}

  // Fills the window to at least 57 bits, or with what the stream has left.
  void Refill() {
    while (count_ <= 56 && next_ != end_) {
      window_ |= std::uint64_t{*next_++} << (56 - count_);
      count_ += 8;
    }
  }

  int Bits() const { return count_; }
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(window_ >> (64 - n)); }
  int LeadingZeros() const { return std::min(std::countl_zero(window_), count_); }

  void Drop(int n) {
    window_ = n < 64 ? window_ << n : 0;
    count_ -= n;
  }

 private:
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t window_ = 0;
  int count_ = 0;
};

// An unknown code where fewer bits are left than the longest code may be one cut
// short by the end of the data.
Status BadCode(const BitReader& in) { return in.Bits() < kPeekBits ? Status::Truncated : Status::BadData; }

// Skips the ends of line before a row. Truncated when the data ends instead of the
// row, as it does after six ends of line in a row.
Status SkipEndsOfLine(BitReader& in) {
  for (int ends = 0;;) {
    in.Refill();
    if (in.Bits() == 0) return Status::Truncated;
    // No run code starts with eight 0 bits.
    if (in.Peek(8) != 0) return Status::Ok;
    std::uint64_t zeros = 0;
    for (;;) {
      const int z = in.LeadingZeros();
      zeros += static_cast<std::uint64_t>(z);
      if (z < in.Bits()) {
        in.Drop(z + 1);
        break;
      }
      in.Drop(z);
      in.Refill();
      if (in.Bits() == 0) return Status::Truncated;
    }
    if (zeros < 11) return Status::BadData;
    if (++ends == 6) return Status::Truncated;
  }
}

void Fill(std::uint8_t* d, std::uint32_t count, std::uint32_t colour) {
  for (std::uint32_t i = 0; i < count; ++i, d += 4) std::memcpy(d, &colour, 4);
}

// One row of `width` pixels. A run that passes the width, or an end of line before
// it (the row would be short), is BadData.
Status DecodeRow(BitReader& in, std::uint8_t* row, std::uint32_t width, const std::uint32_t (&colours)[2]) {
  const CodeTable* tables[2] = {&kWhite, &kBlack};
  for (std::uint32_t x = 0, colour = 0; x < width; colour ^= 1) {
    std::uint32_t run = 0;
    for (;;) {
      in.Refill();
      const std::uint16_t entry = tables[colour]->entries[in.Peek(kPeekBits)];
      const int length = entry & 15;
      if (length == 0 || length > in.Bits()) return BadCode(in);
      in.Drop(length);
      const std::uint32_t n = entry >> 4;
      if (n > width - x - run) return Status::BadData;
      run += n;
      if (n < kTerminating) break;
    }
    Fill(row + 4 * static_cast<std::size_t>(x), run, colours[colour]);
    x += run;
  }
  return Status::Ok;
}

}  // namespace

Status DecodeHuffman(const std::uint8_t* stream, std::size_t size, const Palette& palette,
                     const RowTarget& target) {
  BitReader in(stream, size);
  const std::uint32_t colours[2] = {palette.rgba[0], palette.rgba[1]};
  const auto width = static_cast<std::uint32_t>(target.width);
  // What follows the last row (more ends of line, fill) is not read.
  for (int r = 0; r < target.height; ++r) {
    Status s = SkipEndsOfLine(in);
    if (s == Status::Ok) s = DecodeRow(in, target.Row(r), width, colours);
    if (s == Status::Truncated) return Fail(s, "the Huffman stream ends in row %d of %d", r + 1, target.height);
    if (s != Status::Ok)
      return Fail(s, "the Huffman stream has an invalid code or a row of the wrong length in row %d of %d", r + 1,
                  target.height);
    target.Done(r);
    if (target.Stopped()) return Status::Stopped;
  }
  return Status::Ok;
}

}  // namespace orl::bmp
