// Values shared with the controller's loader and the firmware-image tool: the image
// trailer marker, the loader-entry guard, and the size limits of images and transfers.
#pragma once

#include <array>
#include <cstdint>

namespace firmware {

// The 16 bytes that open every image trailer (32 bytes from the end of an image); the
// image tool writes them and the update refuses an image without them.
constexpr std::array<uint8_t, 16> kTrailerMarker = {'K', 'Y', 'F', 'W', '-',  'T',  'R',  'A',
                                                    'I', 'L', 'E', 'R', 0x5A, 0xA5, 0x3C, 0xC3};
// The byte that EnterLoader (0x59) repeats in bytes 2..63; the application switches to
// its loader only for a report that carries it in all 62 places.
constexpr uint8_t kLoaderGuard = 0xA7;

constexpr int kTrailerBytes = 32;
// Capacity of an image record: firmware plus trailer.
constexpr int kImageCapacity = 122880;
// Capacity of the hexadecimal text an answer of the firmware server may fill.
constexpr int kHexTextCapacity = 368640;
// Accepted firmware sizes of an image file (trailer not counted).
constexpr int kMinFileFirmwareBytes = 4096;
constexpr int kMaxFileFirmwareBytes = 121856;
// Accepted lengths of the hexadecimal text of a server image.
constexpr int kMinServerTextChars = 20480;
constexpr int kMaxServerTextChars = 367616;
// The largest image a part write sends.
constexpr int kMaxPartBytes = 122880;
// The smallest KYM transfer block the loader may report.
constexpr int kMinKymBlockSize = 1028;
// The largest answer the firmware server may send (the image text with its JSON frame).
constexpr int kMaxServerAnswerBytes = 1 << 20;
// The request body's buffer.
constexpr int kMaxRequestBodyBytes = 1000;

// Transfer geometry.
constexpr int kKyDataBytesPerReport = 60;
constexpr int kKyReadBackBytesPerReport = 64;
constexpr int kKymPacketBytes = 48;

// Product ID of a controller that runs its loader.
constexpr uint16_t kLoaderPid = 0x5003;

} // namespace firmware
