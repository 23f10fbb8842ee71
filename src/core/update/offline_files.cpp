// Finding, naming and loading the firmware files of an offline update.
#include "core/update/offline_files.h"

#include "core/update/firmware_image.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

FirmwareFiles findFirmwareFiles(const std::string& folder) {
  FirmwareFiles f;
  const QDir dir(QString::fromStdString(folder.empty() ? std::string(".") : folder));
  const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  // A folder without files returns here with ok false and error at its default; checkFileNames()
  // then reports the missing user file.
  if (names.isEmpty())
    return f;
  int users = 0;
  int cores = 0;
  for (const QString& n : names) {
    // The two tests are independent, so a name holding both texts counts as user and as core file.
    // With several matches the last in name order is kept.
    if (n.contains(QLatin1String("_user.bin"))) {
      ++users;
      f.userFile = n.toStdString();
    }
    if (n.contains(QLatin1String("_core.bin"))) {
      ++cores;
      f.coreFile = n.toStdString();
    }
  }
  // Duplicate user files are reported ahead of duplicate core files. A core file alone still gives
  // ok, since the missing user file is left to checkFileNames().
  if (users > 1)
    f.error = UpdateError(UpdateFailure::UserDuplication);
  else if (cores > 1)
    f.error = UpdateError(UpdateFailure::CoreDuplication);
  else if (users + cores > 0)
    f.ok = true;
  else
    f.error = UpdateError(UpdateFailure::NoFiles);
  return f;
}

std::string fileNameLoader(const std::string& name) {
  return name.substr(0, 2);
}

std::string fileNameProductLine(const std::string& name) {
  // substr(3) throws on a name shorter than three characters, so short names give an empty product
  // line instead.
  if (name.size() <= 3)
    return std::string();
  // In "L1_KY_user.bin" the next "_" is at 5, giving two characters, "KY"; in "L1_KYMv2_user.bin"
  // it is at 8, giving "KYMv2". Without a further "_" the rest of the name is taken, extension
  // included.
  const size_t end = name.find('_', 3);
  return name.substr(3, end == std::string::npos ? std::string::npos : end - 3);
}

std::string fileNameProductChars(const std::string& name) {
  return name.size() <= 3 ? std::string() : name.substr(3, 3);
}

// "L1_KYMv2_user.bin" gives "KYM" and "KYMv2", "L1_KYM_user.bin" gives "KYM" once, and
// "L1_KY_user.bin" gives "KY_" and "KY".
std::vector<std::string> fileNameProductLines(const std::string& name) {
  std::vector<std::string> lines;
  for (const std::string& l : {fileNameProductChars(name), fileNameProductLine(name)})
    if (!l.empty() && std::find(lines.begin(), lines.end(), l) == lines.end())
      lines.push_back(l);
  return lines;
}

bool checkFileNames(const std::string& user, const std::string& core, std::string* loader,
                    std::string* productLine, std::vector<std::string>* productLines,
                    UpdateError* error) {
  if (user.empty()) {
    *error = UpdateError(UpdateFailure::NoUser);
    return false;
  }
  std::vector<std::string> lines = fileNameProductLines(user);
  if (!core.empty()) {
    const std::vector<std::string> coreLines = fileNameProductLines(core);
    // Keeps only the readings both names share: user "L1_KYMv2_user.bin" with core
    // "L1_KYM_core.bin" leaves "KYM". Without a core file all readings of the user name stay.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& l) {
                                 return std::find(coreLines.begin(), coreLines.end(), l) ==
                                        coreLines.end();
                               }),
                lines.end());
    if (fileNameLoader(core) != fileNameLoader(user) || lines.empty()) {
      *error = UpdateError(UpdateFailure::CoreUserInconsistency);
      // Failures return before the output strings and list are assigned, so the caller finds only
      // *error changed.
      return false;
    }
  }
  *loader = fileNameLoader(user);
  *productLine = fileNameProductLine(user);
  *productLines = std::move(lines);
  return true;
}

bool productLineAccepted(const std::vector<std::string>& lines, const std::string& productLine) {
  return !productLine.empty() && std::find(lines.begin(), lines.end(), productLine) != lines.end();
}

std::string describeProductLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines)
    text += (text.empty() ? "" : " or ") + l;
  return text;
}

namespace {

// Loads one file; on failure sets the outcome and a text naming the file.
bool loadInto(const std::string& folder, const std::string& name, FirmwareImage& image,
              OfflineImages& out, std::string* path) {
  *path = name.empty() ? std::string()
                       : QDir(QString::fromStdString(folder))
                             .filePath(QString::fromStdString(name))
                             .toStdString();
  // An empty name is not skipped but passed on as an empty path, so the loader decides what a
  // missing file means.
  const ImageFileCheck c = loadImageFile(*path, image);
  if (c.ok())
    return true;
  switch (c.status) {
  case ImageLoad::BadTrailer:
    out.outcome = UpdateCode::Failed;
    out.error = UpdateError(UpdateFailure::FileCheck, name);
    break;
  case ImageLoad::SizeOutOfRange:
  case ImageLoad::TooManyNumbers:
    out.outcome = UpdateCode::SizeError;
    out.error = UpdateError(UpdateFailure::FileSize, name);
    break;
  default:
    out.outcome = UpdateCode::Failed;
    out.error = UpdateError(UpdateFailure::FileRead, name);
    break;
  }
  // Overwrites the text of an earlier file: when user and core image both fail, the operator reads
  // about the core.
  out.detail = name + ": " + imageLoadReason(c);
  return false;
}

} // namespace

OfflineImages prepareOfflineImages(const std::string& folder) {
  OfflineImages out;
  const std::string dir = folder.empty() ? std::string(".") : folder;
  const FirmwareFiles files = findFirmwareFiles(dir);
  bool ok = files.ok;
  // Copied first because the later steps write the error only when they fail. Two user files with
  // consistent names keep UserDuplication if the images load, while a folder without matching
  // files has NoFiles replaced by NoUser.
  if (!files.ok)
    out.error = files.error;
  if (!checkFileNames(files.userFile, files.coreFile, &out.fileLoaderName, &out.fileProductLine,
                      &out.fileProductLines, &out.error))
    ok = false;
  // Runs even after a failed name check, so its error, if it fails too, is the one that remains.
  if (!loadInto(dir, files.userFile, out.userImage, out, &out.userFile))
    ok = false;
  if (!loadInto(dir, files.coreFile, out.coreImage, out, &out.coreFile))
    ok = false;
  // Where the operator has to put the file, and what its name has to hold.
  if (!ok && files.userFile.empty() && out.detail.empty())
    out.detail = "no file named <loader>_<product line>_user.bin (e.g. L1_KY_user.bin, "
                 "with an optional <loader>_<product line>_core.bin) in " +
                 QDir(QString::fromStdString(dir)).absolutePath().toStdString();
  out.ok = ok;
  return out;
}
