// Where the configuration files live ("%1/config": Test.ini, Soft.ini).
#pragma once

#include <QString>

// The one place that decides the configuration folder:
//  1. the folder given with --config-dir, when one was given;
//  2. "<program folder>/config" when the program's folder is writable (portable use,
//     the build tree) and not under a system prefix (/usr, /usr/local, /opt, …): an
//     installed program never writes beside itself, even when run as root;
//  3. otherwise the per-user configuration folder of the platform
//     (on Linux ~/.config/KYController).
// The folder is not created here; writers create it when they first write.
QString configDirectory();
// "<configDirectory()>/name".
QString configFile(const QString& name);
// --config-dir DIR (empty: decide as above). Relative paths are taken from the
// current folder at the time of the call.
void setConfigDirectoryOverride(const QString& dir);
// Why dir cannot be taken for --config-dir (it does not exist, or is no folder), empty
// when it can. A folder given by name is never made: a mistyped name would otherwise test
// with default limits.
QString configDirectoryOverrideProblem(const QString& dir);
// True for a folder under a system prefix (/usr, /opt, /bin, /sbin, /lib, /snap).
bool isSystemProgramFolder(const QString& dir);
// Why configDirectory() chose its folder: "--config-dir", "program folder" or "user folder".
QString configDirectorySource();
