// The image text format, the trailer check and the image-file reader.
#include "core/update/firmware_image.h"

#include "core/link/firmware_constants.h"
#include "core/link/regular_file.h"

#include <cstring>
#include <sstream>

// Turns hexadecimal text into image bytes and back, and checks an image by its trailer: a 16-byte
// marker, then a 16-byte XOR fold of all that precedes the fold. loadImageFile (files) and
// hexTextToImage (server text) both empty the image before filling it; the first runs checkTrailer
// itself, after the second the caller has to. Once that check passes, imageLength counts the
// firmware alone while imageBytes still holds the trailer, so the firmware's end must be taken
// from imageLength.
std::array<uint8_t, 16> trailerFold(const uint8_t* data, size_t n) {
  std::array<uint8_t, 16> fold{};
  for (size_t k = 0; k < n; ++k)
    fold[k % 16] ^= data[k];
  return fold;
}

TrailerState examineTrailer(const uint8_t* data, size_t n) {
  if (n < static_cast<size_t>(firmware::kTrailerBytes))
    return TrailerState::TooShort;
  // The length test above keeps this subtraction from wrapping. With n = 4,128 the marker is at
  // 4,096..4,111 and the fold at 4,112..4,127.
  const size_t marker = n - 32;
  if (std::memcmp(data + marker, firmware::kTrailerMarker.data(), 16) != 0)
    return TrailerState::NoMarker;
  // The fold covers the marker too, which is why appendTrailer adds the marker before it computes
  // the fold.
  const std::array<uint8_t, 16> fold = trailerFold(data, n - 16);
  if (std::memcmp(data + n - 16, fold.data(), 16) != 0)
    return TrailerState::FoldDiffers;
  return TrailerState::Ok;
}

bool checkTrailer(FirmwareImage& image) {
  // A negative imageLength counts as 0 and one beyond the stored bytes is cut to them, so the
  // check stays inside the buffer.
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(image.imageLength, 0)),
                                    image.imageBytes.size());
  if (examineTrailer(image.imageBytes.data(), n) != TrailerState::Ok)
    return false;
  image.imageLength = static_cast<int32_t>(n) - firmware::kTrailerBytes;
  return true;
}

std::vector<uint8_t> appendTrailer(const std::vector<uint8_t>& fw) {
  std::vector<uint8_t> out = fw;
  out.insert(out.end(), firmware::kTrailerMarker.begin(), firmware::kTrailerMarker.end());
  const std::array<uint8_t, 16> fold = trailerFold(out.data(), out.size());
  out.insert(out.end(), fold.begin(), fold.end());
  return out;
}

std::string imageText(const uint8_t* bytes, size_t n, int perLine) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    // The separator goes before each byte but the first: 01 02 03 gives "01 02\n03\n" with perLine
    // 2 and "01 02 03" with 0.
    if (i > 0)
      out += (perLine > 0 && i % static_cast<size_t>(perLine) == 0) ? '\n' : ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  if (perLine > 0 && n > 0)
    out += '\n';
  return out;
}

ImageFileCheck loadImageFile(const std::string& path, FirmwareImage& image) {
  ImageFileCheck c;
  image.imageLength = 0;
  image.imageBytes.clear();
  if (path.empty()) {
    c.status = ImageLoad::NoPath;
    return c;
  }
  std::string text;
  if (!readRegularFile(path, kMaxImageFileBytes, &text, &c.openError)) {
    c.status = ImageLoad::CannotOpen;
    return c;
  }
  std::istringstream in(std::move(text));
  unsigned int v = 0;
  // A number too big for unsigned int fails the extraction as a non-number does and ends the loop;
  // what was read up to there still has to pass the trailer check.
  while (in >> std::hex >> v) {
    // A file longer than an image record is refused, never read past the record.
    if (image.imageBytes.size() >= static_cast<size_t>(firmware::kImageCapacity)) {
      c.status = ImageLoad::TooManyNumbers;
      // Counts the number that did not fit, not all the numbers in the file.
      c.numbers = static_cast<int>(image.imageBytes.size()) + 1;
      return c;
    }
    image.imageBytes.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  c.numbers = static_cast<int>(image.imageBytes.size());
  image.imageLength = c.numbers;
  // Kept for imageLoadReason: checkTrailer only tells pass or fail.
  c.trailer = examineTrailer(image.imageBytes.data(), image.imageBytes.size());
  if (!checkTrailer(image)) {
    c.status = ImageLoad::BadTrailer;
    return c;
  }
  c.firmwareBytes = image.imageLength;
  if (image.imageLength < firmware::kMinFileFirmwareBytes ||
      image.imageLength > firmware::kMaxFileFirmwareBytes) {
    c.status = ImageLoad::SizeOutOfRange;
    return c;
  }
  c.status = ImageLoad::Loaded;
  return c;
}

std::string imageLoadReason(const ImageFileCheck& c) {
  switch (c.status) {
  case ImageLoad::Loaded:
  case ImageLoad::NoPath:
    return std::string();
  case ImageLoad::CannotOpen:
    return c.openError.empty() ? "cannot be read" : "cannot be read: " + c.openError;
  case ImageLoad::TooManyNumbers:
    return "holds more than " + std::to_string(firmware::kImageCapacity) + " numbers";
  case ImageLoad::SizeOutOfRange:
    return "firmware of " + std::to_string(c.firmwareBytes) + " bytes is outside " +
           std::to_string(firmware::kMinFileFirmwareBytes) + ".." +
           std::to_string(firmware::kMaxFileFirmwareBytes);
  case ImageLoad::BadTrailer:
    break;
  }
  // Reached for BadTrailer alone; the other states have returned above.
  switch (c.trailer) {
  case TrailerState::TooShort:
    return "too short for a trailer (" + std::to_string(c.numbers) + " numbers)";
  case TrailerState::NoMarker:
    return "trailer marker missing";
  case TrailerState::FoldDiffers:
    return "trailer check bytes differ";
  case TrailerState::Ok:
    break;
  }
  return "trailer check failed";
}

namespace {
int hexValue(char ch) {
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  return -1;
}
// Narrower than hexValue: a lower-case digit counts inside a number but does not stop the skip to
// the next one.
bool isUpperHex(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F');
}
} // namespace

bool hexTextToImage(FirmwareImage& image) {
  image.imageLength = 0;
  image.imageBytes.clear();
  const std::string& t = image.hexText;
  const size_t n = std::min<size_t>(t.size(), static_cast<size_t>(std::max(image.textLength, 0)));
  size_t pos = 0;
  while (pos < n) {
    // A number at the current position (blanks before it are skipped as a scan does).
    size_t p = pos;
    while (p < n && t[p] == ' ')
      ++p;
    if (p >= n || hexValue(t[p]) < 0)
      break;
    uint32_t v = 0;
    // Digits shifted out at the top do no harm, as only the low byte is kept: "12F" gives 2F.
    while (p < n && hexValue(t[p]) >= 0)
      v = (v << 4) | static_cast<uint32_t>(hexValue(t[p++]));
    if (image.imageBytes.size() >= static_cast<size_t>(firmware::kImageCapacity))
      return false;
    image.imageBytes.push_back(static_cast<uint8_t>(v & 0xFF));
    // Counted from pos, not from the end of the number: in "3F 2A" the scan goes from 0 to 3, the
    // '2'. With two blanks it lands on the second one and the loop below moves on to 4.
    pos += 3;
    while (pos < n && !isUpperHex(t[pos]))
      ++pos;
  }
  image.imageLength = static_cast<int32_t>(image.imageBytes.size());
  return true;
}
