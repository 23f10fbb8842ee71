// Firmware images: the hexadecimal text format, the 32-byte trailer, image files.
#pragma once

#include "core/link/firmware_constants.h"
#include "core/update/update_param.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class TrailerState { Ok, TooShort, NoMarker, FoldDiffers };

// The XOR fold of data[0, n): byte k is the XOR of every byte at a position k modulo 16.
std::array<uint8_t, 16> trailerFold(const uint8_t* data, size_t n);
// Examines the last 32 of n bytes: the marker, then the fold of everything before the fold.
TrailerState examineTrailer(const uint8_t* data, size_t n);
// The trailer check of a loaded image (imageLength counts the trailer): on success
// imageLength loses the 32 trailer bytes and true; otherwise the image is unchanged.
bool checkTrailer(FirmwareImage& image);

// The firmware followed by its trailer (marker and fold).
std::vector<uint8_t> appendTrailer(const std::vector<uint8_t>& firmware);
// The image text: two upper-case hexadecimal digits per byte separated by blanks, a line
// end after every perLine bytes (0: one line, as the firmware server sends it).
std::string imageText(const uint8_t* bytes, size_t n, int perLine);

enum class ImageLoad {
  Loaded,         // both checks passed
  NoPath,         // an empty path: the image stays empty (success)
  CannotOpen,     // the file cannot be read
  TooManyNumbers, // more numbers than an image record holds
  BadTrailer,     // marker or fold wrong (or fewer than 32 numbers)
  SizeOutOfRange, // firmware below 4,096 or above 121,856 bytes
};

// The largest image file read: every number of a full image with room for a "0x" prefix,
// blanks and line ends (the packed form takes three characters a number).
constexpr size_t kMaxImageFileBytes = static_cast<size_t>(firmware::kImageCapacity) * 16;

struct ImageFileCheck {
  ImageLoad status = ImageLoad::CannotOpen;
  TrailerState trailer = TrailerState::TooShort;
  int numbers = 0;       // numbers read (firmware and trailer)
  int firmwareBytes = 0; // after the trailer check
  std::string openError; // CannotOpen: why (not a regular file, too large, …)
  bool ok() const { return status == ImageLoad::Loaded || status == ImageLoad::NoPath; }
};

// Reads an image file of whitespace-separated hexadecimal numbers (the low byte of each)
// into image, up to the first item that is not a number, then checks its trailer and
// size. Only a regular file of at most kMaxImageFileBytes is read. The image is emptied first; a
// failed load may leave partial content.
ImageFileCheck loadImageFile(const std::string& path, FirmwareImage& image);
// A readable reason for a failed load ("trailer marker missing", ...).
std::string imageLoadReason(const ImageFileCheck& check);

// Converts the server's text (hexText) into imageBytes: a number at the current position,
// then three characters on and on to the next digit or upper-case A-F. false when the
// text holds more bytes than an image record.
bool hexTextToImage(FirmwareImage& image);
