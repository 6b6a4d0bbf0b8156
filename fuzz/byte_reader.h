// Reads a fuzz input front to back as the fields of one case. Past the end every read gives
// zero, so a short input is a plain case and each byte added makes it less plain.
#ifndef RECURVA_FUZZ_BYTE_READER_H
#define RECURVA_FUZZ_BYTE_READER_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool chance(int oneIn) { return byte() % oneIn == oneIn - 1; }
  std::int8_t int8() { return static_cast<std::int8_t>(byte()); }
  std::int32_t int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  std::uint64_t bits64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(byte()) << (8 * i);
    return v;
  }

  // A double near `usual` mostly; else a special value, any bit pattern, or a wide number.
  double number(double usual, double spread) {
    switch (byte() % 8) {
      case 4:
        return special();
      case 5: {
        const std::uint64_t bits = bits64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
      case 6:
        return int32() / 1024.0;
      default:
        return usual + spread * (int8() / 128.0);
    }
  }

  double special() {
    static const double kSpecials[] = {std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       0.0,
                                       -0.0,
                                       std::numeric_limits<double>::max(),
                                       -std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::min(),
                                       std::numeric_limits<double>::denorm_min(),
                                       1e300,
                                       -1e-300,
                                       2147483648.0,
                                       -2147483649.0,
                                       1.0,
                                       -1.0,
                                       0.5};
    return kSpecials[byte() % (sizeof kSpecials / sizeof kSpecials[0])];
  }

  // A pixel coordinate: small mostly, else anywhere an int goes with room for `room` after it.
  int coordinate(int room) {
    switch (byte() % 4) {
      case 2:
        return clampInt(std::int64_t(int32()), std::int64_t(INT_MIN), std::int64_t(INT_MAX) - room);
      case 3:
        return clampInt(std::int64_t(int8()) * 100000, INT_MIN, std::int64_t(INT_MAX) - room);
      default:
        return int8() / 8;
    }
  }

  static int clampInt(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

#endif
