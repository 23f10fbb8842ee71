// One firmware update attempt as the station history keeps it.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

struct UpdateOutcome;

// Versions are "2.7" ("" when unknown); the outcome is "success", "failed" or "cancelled";
// the step names where a failed attempt stopped ("" on success).
struct UpdateAttempt {
  QDateTime time; // UTC
  QString station;
  QString port; // the controller's port ("" when the session does not publish one)
  QString pcbId;
  QString source;        // "offline" or "online"
  QString files;         // offline: "L2_KY_user.bin (40960 bytes), ..."
  QString serverVersion; // online: "user 2.8, core 1.4" as far as known
  QString userBefore;
  QString userAfter;
  QString coreBefore;
  QString coreAfter;
  QString outcome;
  QString step;
  QString detail; // the reason, in words
};

// The attempt an update's outcome describes.
UpdateAttempt updateAttemptOf(const UpdateOutcome& outcome, const QString& station,
                              const QString& port, const QDateTime& when);
// {"time", "station", "port", "pcbId", "source", "files", "serverVersion", "userBefore",
// "userAfter", "coreBefore", "coreAfter", "outcome", "step", "detail"}; time in ISO UTC.
QJsonObject updateAttemptJson(const UpdateAttempt& attempt);
