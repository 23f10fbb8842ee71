// The firmware update attempts of the results database: adding one, listing them.
#include "core/history/history_sql.h"
#include "core/history/history_store.h"
#include "core/history/update_attempt.h"
#include "core/update/run_update.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using namespace history_sql;

// Flattens the outcome of a firmware update into an UpdateAttempt, renders that as JSON, and
// stores and lists such attempts in the update_attempts table. UpdateAttempt carries the data in
// both directions: insertUpdateAttempt binds its fields by position and updateAttempts reads them
// back by column number, so a new field has to go into the column list, the binds and the reads at
// the same place. Both store methods use the connection registered under name_ without opening it,
// so the store must be open before either is called.
UpdateAttempt updateAttemptOf(const UpdateOutcome& o, const QString& station, const QString& port,
                              const QDateTime& when) {
  UpdateAttempt a;
  a.time = when.toUTC();
  a.station = station;
  // The port given by the caller wins; the plan's own port is used only when the caller passes an
  // empty one.
  a.port = port.isEmpty() ? QString::fromStdString(o.plan.port) : port;
  a.pcbId = QString::fromStdString(o.plan.pcbId);
  a.source = o.plan.online ? QStringLiteral("online") : QStringLiteral("offline");
  // An online update fills serverVersion and leaves files empty, an offline one the reverse.
  if (o.plan.online) {
    QString server;
    if (!o.plan.serverUser.empty())
      server = QStringLiteral("user ") + QString::fromStdString(o.plan.serverUser);
    // The separator depends on whether a user part was written: user 1.2 and core 3.4 give "user
    // 1.2, core 3.4", core alone gives "core 3.4", and neither leaves the text empty.
    if (!o.plan.serverCore.empty())
      server += (server.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("core ") +
                QString::fromStdString(o.plan.serverCore);
    a.serverVersion = server;
  } else {
    a.files = QString::fromStdString(updatePlanWhat(o.plan));
  }
  a.userBefore = QString::fromStdString(o.plan.userBefore);
  a.coreBefore = QString::fromStdString(o.plan.coreBefore);
  a.userAfter = QString::fromStdString(o.userAfter());
  a.coreAfter = QString::fromStdString(o.coreAfter());
  a.outcome = QString::fromStdString(o.outcomeName());
  a.step = o.ok() ? QString() : QString::fromStdString(o.step);
  if (!o.ok()) {
    const std::string reason = o.errorText();
    // Only a failed update has a detail. Reason "timeout" with detail "block 7" becomes "timeout
    // (block 7)"; when one of the two is empty the other stands alone, without brackets.
    a.detail = QString::fromStdString(
        reason.empty() ? o.detail : (o.detail.empty() ? reason : reason + " (" + o.detail + ")"));
  }
  return a;
}

// Every key is present even when its text is empty, so a reader need not test for missing ones.
// The time is converted to UTC here too, because an UpdateAttempt need not have come from
// updateAttemptOf.
QJsonObject updateAttemptJson(const UpdateAttempt& a) {
  return QJsonObject{{"time", a.time.toUTC().toString(Qt::ISODateWithMs)},
                     {"station", a.station},
                     {"port", a.port},
                     {"pcbId", a.pcbId},
                     {"source", a.source},
                     {"files", a.files},
                     {"serverVersion", a.serverVersion},
                     {"userBefore", a.userBefore},
                     {"userAfter", a.userAfter},
                     {"coreBefore", a.coreBefore},
                     {"coreAfter", a.coreAfter},
                     {"outcome", a.outcome},
                     {"step", a.step},
                     {"detail", a.detail}};
}

// A single INSERT, so it needs no transaction around it. It has no conflict clause: the call does
// not look for an earlier row of the same attempt.
bool HistoryStore::insertUpdateAttempt(const UpdateAttempt& a, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  if (!execBound(q,
                 QStringLiteral("INSERT INTO update_attempts (time_utc, station, port, pcb_id, "
                                "source, files, server_version, user_before, user_after, "
                                "core_before, core_after, outcome, step, detail) VALUES (?, ?, ?, "
                                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {timeText(a.time), text(a.station), text(a.port), text(a.pcbId), text(a.source),
                  text(a.files), text(a.serverVersion), text(a.userBefore), text(a.userAfter),
                  text(a.coreBefore), text(a.coreAfter), text(a.outcome), text(a.step),
                  text(a.detail)}))
    return failed(q, error, "adding the update attempt");
  return true;
}

// An empty list means either no attempts or a failed read; only the error text tells them apart. A
// limit of zero or less does not mean "none" but reads up to 1000000 rows.
std::vector<UpdateAttempt> HistoryStore::updateAttempts(int limit, QString* error) const {
  std::vector<UpdateAttempt> out;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  // The newest `limit` rows, handed back oldest first.
  if (!execBound(q,
                 QStringLiteral("SELECT time_utc, station, port, pcb_id, source, files, "
                                "server_version, user_before, user_after, core_before, "
                                "core_after, outcome, step, detail FROM update_attempts ORDER BY "
                                "time_utc DESC, id DESC LIMIT ?"),
                 {limit > 0 ? limit : 1000000})) {
    failed(q, error, "reading the update attempts");
    return out;
  }
  while (q.next()) {
    UpdateAttempt a;
    // The column numbers follow the order of the SELECT list above, not that of the table.
    a.time = timeOf(q.value(0));
    a.station = q.value(1).toString();
    a.port = q.value(2).toString();
    a.pcbId = q.value(3).toString();
    a.source = q.value(4).toString();
    a.files = q.value(5).toString();
    a.serverVersion = q.value(6).toString();
    a.userBefore = q.value(7).toString();
    a.userAfter = q.value(8).toString();
    a.coreBefore = q.value(9).toString();
    a.coreAfter = q.value(10).toString();
    a.outcome = q.value(11).toString();
    a.step = q.value(12).toString();
    a.detail = q.value(13).toString();
    out.push_back(std::move(a));
  }
  // LIMIT keeps the first rows of the sort, so the query has to sort newest first to keep the
  // newest. With attempts 1 to 5 and a limit of 2 it yields 5, 4, and this turns them into 4, 5.
  std::reverse(out.begin(), out.end());
  return out;
}
