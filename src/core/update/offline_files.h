// Offline update: the firmware files of a folder, their names and their images.
#pragma once

#include "core/update/update_outcome.h"
#include "core/update/update_param.h"

#include <string>
#include <vector>

struct FirmwareFiles {
  bool ok = false;
  std::string userFile; // names inside the folder; empty when none
  std::string coreFile;
  UpdateError error; // UserDuplication, CoreDuplication, NoFiles
};

// The one file whose name contains "_user.bin" and the one whose name contains
// "_core.bin" (case-sensitive), among the files of folder.
FirmwareFiles findFirmwareFiles(const std::string& folder);

// The identity a firmware file name carries: characters 0-1 the loader; the product line
// is characters 3-5, or the run from character 3 up to the next "_" (which keeps
// two-letter lines such as "KY" and longer ones such as "KYMv2" working).
std::string fileNameLoader(const std::string& name);
std::string fileNameProductLine(const std::string& name);  // the run up to the next "_"
std::string fileNameProductChars(const std::string& name); // characters 3-5
// The product lines a file name stands for: both readings, each once, none empty.
std::vector<std::string> fileNameProductLines(const std::string& name);

// NoUser when user is empty; CoreUserInconsistency when a core name carries
// another loader or no product line the user name stands for. On success *loader holds
// the user name's loader, *productLine its product line (the run up to "_", for
// messages) and *productLines the lines both names stand for.
bool checkFileNames(const std::string& user, const std::string& core, std::string* loader,
                    std::string* productLine, std::vector<std::string>* productLines,
                    UpdateError* error);

// Whether files that stand for `lines` may be written into a controller of this product
// line (an empty one is never accepted).
bool productLineAccepted(const std::vector<std::string>& lines, const std::string& productLine);
// "KYM", "KYM or KYMv2" for messages.
std::string describeProductLines(const std::vector<std::string>& lines);

// Everything the offline update needs from the folder, prepared without touching the
// controller or the update object.
struct OfflineImages {
  bool ok = false;
  UpdateCode outcome = UpdateCode::None; // Failed (trailer, read), SizeError, else None
  UpdateError error;                     // what the operator sees after "Update Fail:"
  std::string detail;                    // why, in words
  std::string userFile;                  // paths as read
  std::string coreFile;
  std::string fileLoaderName;
  std::string fileProductLine;
  std::vector<std::string> fileProductLines; // every product line the names stand for
  FirmwareImage userImage;
  FirmwareImage coreImage; // empty when there is no core file
};

// Runs the four preparation steps in order, each regardless of the others: find the
// files, check their names, load the user image, load the core image. ok only when all
// four succeed; a later step's text replaces an earlier one.
OfflineImages prepareOfflineImages(const std::string& folder);
