// Fuzzes what the firmware server and an image file may hold: the answer scanner (in the
// pieces the transfer hands over), the image text conversion and the trailer check, and
// the image-file reader. Nothing is written outside the image record.
#include "core/link/firmware_constants.h"
#include "core/update/firmware_image.h"
#include "core/update/firmware_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FirmwareImage image;
  int32_t major = -1;
  int32_t minor = -1;
  ServerAnswerScanner scanner(image, &major, &minor);
  // The first byte chooses the piece size, as the transfer's pieces vary.
  const size_t piece = size > 0 ? 1 + data[0] % 97 : 1;
  for (size_t off = 0; off < size; off += piece)
    scanner.feed(reinterpret_cast<const char*>(data) + off,
                 size - off < piece ? size - off : piece);
  if (image.hexText.size() > static_cast<size_t>(firmware::kHexTextCapacity))
    __builtin_trap();
  if (hexTextToImage(image)) {
    if (image.imageBytes.size() > static_cast<size_t>(firmware::kImageCapacity))
      __builtin_trap();
    const int32_t before = image.imageLength;
    if (checkTrailer(image) && image.imageLength != before - firmware::kTrailerBytes)
      __builtin_trap();
  }

  // The same bytes as an image file.
  static const std::string path = "/tmp/fuzz_firmware_image_" + std::to_string(getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    FirmwareImage file;
    const ImageFileCheck c = loadImageFile(path, file);
    if (file.imageBytes.size() > static_cast<size_t>(firmware::kImageCapacity))
      __builtin_trap();
    if (c.status == ImageLoad::Loaded && (file.imageLength < firmware::kMinFileFirmwareBytes ||
                                          file.imageLength > firmware::kMaxFileFirmwareBytes))
      __builtin_trap();
  }
  return 0;
}
