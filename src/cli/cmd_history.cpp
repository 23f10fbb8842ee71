// kyctl history (list, import, sync) and kyctl yield: the station history from the shell.
#include "cli/cli.h"

#include "core/history/station_history.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// --since/--until: an ISO date or date and time (local time unless it names its zone),
// "now", "today", "yesterday", or "<N>m", "<N>h", "<N>d" minutes, hours or days ago, the
// word "ago" after it allowed ("2h ago", "30 m ago").
std::optional<QDateTime> parseTime(const QString& text) {
  // The lower-case copy serves the keywords and the "ago" form, so "Today" and "2H AGO" work. The
  // ISO parsers further down get the text in its own case, because ISO times use capital T and Z.
  const QString t = text.trimmed().toLower();
  const QDateTime now = QDateTime::currentDateTime();
  if (t == QLatin1String("now"))
    return now;
  if (t == QLatin1String("today"))
    return QDateTime(now.date(), QTime(0, 0));
  if (t == QLatin1String("yesterday"))
    return QDateTime(now.date().addDays(-1), QTime(0, 0));
  // At most nine digits are taken, so toLongLong() cannot fail and n * 3600 stays far inside 64
  // bits. The anchors refuse trailing text: "2h" and "2 h ago" match, "2h30m" does not.
  static const QRegularExpression ago(QStringLiteral("^(\\d{1,9})\\s*([mhd])(?:\\s+ago)?$"));
  const QRegularExpressionMatch m = ago.match(t);
  if (m.hasMatch()) {
    const qint64 n = m.captured(1).toLongLong();
    const QChar unit = m.captured(2).at(0);
    // Days step through the calendar and keep the local clock time across a change to or from
    // summer time; hours and minutes are elapsed seconds. "2h ago" gives n = 2 and -2 * 3600 =
    // -7200 seconds, "30m" gives -1800.
    if (unit == QLatin1Char('d'))
      return now.addDays(-n);
    return now.addSecs(-n * (unit == QLatin1Char('h') ? 3600 : 60));
  }
  QDateTime d = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
  if (d.isValid())
    return d;
  // A date without a time stands for 00:00 local time at the start of that day, also when it is
  // given to --until.
  const QDate day = QDate::fromString(text.trimmed(), Qt::ISODate);
  if (day.isValid())
    return QDateTime(day, QTime(0, 0));
  return std::nullopt;
}

// Reads the options a filter takes; false with *error on a bad one. Other options are
// left in *rest.
bool parseFilter(const std::vector<std::string>& args, HistoryFilter* f,
                 std::vector<std::string>* rest, std::string* error) {
  // The index is advanced in two places: here and inside value(), which consumes the argument
  // after an option. A repeated option overwrites the earlier value, so the last one counts.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Matches one option in either spelling, "--name V" or "--name=V", and stores its value. True
    // means the option was recognised, not that it was good: with the value missing it sets *error
    // and still returns true, which stops the || chains below. Each branch therefore checks *error
    // first, and the caller must pass in an empty string.
    auto value = [&](const char* name, QString* out) {
      const std::string opt = std::string("--") + name;
      if (a == opt) {
        // The next argument is taken as the value whatever it looks like, so "--barcode --csv"
        // filters for the barcode "--csv". With {"--since", "2h"} i goes from 0 to 1 here and the
        // loop goes on at 2.
        if (i + 1 >= args.size()) {
          *error = opt + " needs a value";
          return true;
        }
        *out = QString::fromLocal8Bit(args[++i].c_str());
        return true;
      }
      // The "=" is part of the compared prefix, so a longer option name that merely begins with
      // this one does not match.
      if (a.rfind(opt + "=", 0) == 0) {
        *out = QString::fromLocal8Bit(a.substr(opt.size() + 1).c_str());
        return true;
      }
      return false;
    };
    // Times need a detour through v because they are parsed before they reach the filter; the text
    // options in the next branch are written straight into it. The reference a still names the
    // option after value() has moved i, which lets the assignment below tell --since from --until.
    QString v;
    if (value("since", &v) || value("until", &v)) {
      if (!error->empty())
        return false;
      const auto t = parseTime(v);
      if (!t) {
        *error = "cannot read the time \"" + v.toStdString() +
                 "\" (ISO date or date and time, today, yesterday, now, <N>m, <N>h or <N>d ago)";
        return false;
      }
      (a.rfind("--since", 0) == 0 ? f->since : f->until) = *t;
    } else if (value("barcode", &f->barcode) || value("verdict", &f->verdict) ||
               value("station", &f->station)) {
      if (!error->empty())
        return false;
    } else {
      // Anything not recognised is passed on in its order, and the calling command decides whether
      // it is an option of its own or an error.
      rest->push_back(a);
    }
  }
  return true;
}

// Times are printed in UTC with milliseconds, though parseTime() reads them as local: 14:30 at
// UTC+2 comes out as 12:30:00.000Z. An invalid time, such as an end that was not recorded, gives
// an empty text.
QString utcText(const QDateTime& t) {
  return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QJsonArray linesArray(const std::vector<QString>& lines) {
  QJsonArray a;
  for (const QString& l : lines)
    a.append(l);
  return a;
}

// The keys are what scripts read and partly differ from the field names: firstOfPanel is
// "firstTest" and openLines is "open". A negative duration means it is not known and becomes null,
// while missing times are empty strings from utcText().
QJsonObject rowJson(const HistoryRow& r) {
  return QJsonObject{{"uid", r.uid},
                     {"state", r.state},
                     {"started", utcText(r.started)},
                     {"ended", utcText(r.ended)},
                     {"durationMs", r.durationMs < 0 ? QJsonValue() : QJsonValue(r.durationMs)},
                     {"station", r.station},
                     {"port", r.port},
                     {"barcode", r.barcode},
                     {"barcodeFiled", r.barcodeFiled},
                     {"variant", r.variant},
                     {"method", r.method},
                     {"tx", r.tx},
                     {"rx", r.rx},
                     {"userFirmware", r.userFirmware},
                     {"coreFirmware", r.coreFirmware},
                     {"pcbId", r.pcbId},
                     {"verdict", r.verdict},
                     {"reason", r.reason},
                     {"open", linesArray(r.openLines)},
                     {"short", linesArray(r.shortLines)},
                     {"flatness", linesArray(r.flatnessLines)},
                     {"deviation", linesArray(r.deviationLines)},
                     {"report", r.reportPath},
                     {"record", r.recordPath},
                     {"uploaded", r.uploaded},
                     {"uploadedAt", utcText(r.uploadedAt)},
                     {"firstTest", r.firstOfPanel},
                     {"lastTest", r.lastOfPanel}};
}

// A field is quoted only if it holds a comma, a quote or a line break; other text passes
// unchanged. Inner quotes are doubled before the outer pair is added, otherwise the outer pair
// would be doubled too: a "b", c becomes "a ""b"", c".
QString csvField(const QString& s) {
  if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) &&
      !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
    return s;
  QString q = s;
  q.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

// The names are joined with spaces rather than commas, so a list stays in one CSV column without
// needing quotes.
QString joinLines(const std::vector<QString>& lines) {
  QStringList l;
  for (const QString& x : lines)
    l << x;
  return l.join(QLatin1Char(' '));
}

// The header and the value list in the loop are matched by position alone, so a new column must go
// into both at the same place. The header is printed even without rows, which leaves a valid empty
// table.
void printCsv(const std::vector<HistoryRow>& rows) {
  printLine("started,ended,duration_ms,station,barcode,barcode_filed,variant,method,tx,rx,"
            "user_fw,core_fw,pcb_id,verdict,reason,open,short,flatness,deviation,report,record,"
            "uploaded,"
            "uploaded_at,port");
  for (const HistoryRow& r : rows) {
    // An unknown duration is an empty field here, where rowJson() writes null, and the uploaded
    // flag is 1 or 0. The port stands last in both the header and this list.
    const QStringList f = {utcText(r.started),
                           utcText(r.ended),
                           r.durationMs < 0 ? QString() : QString::number(r.durationMs),
                           r.station,
                           r.barcode,
                           r.barcodeFiled,
                           r.variant,
                           r.method,
                           QString::number(r.tx),
                           QString::number(r.rx),
                           r.userFirmware,
                           r.coreFirmware,
                           r.pcbId,
                           r.verdict,
                           r.reason,
                           joinLines(r.openLines),
                           joinLines(r.shortLines),
                           joinLines(r.flatnessLines),
                           joinLines(r.deviationLines),
                           r.reportPath,
                           r.recordPath,
                           r.uploaded ? QStringLiteral("1") : QStringLiteral("0"),
                           utcText(r.uploadedAt),
                           r.port};
    // Quoting is applied to each value by itself before joining; done on the joined line it would
    // enclose the separators as well.
    QStringList quoted;
    for (const QString& x : f)
      quoted << csvField(x);
    printLine(quoted.join(QLatin1Char(',')).toStdString());
  }
}

// Reports the failure itself and drops the status fail() returns. Callers just return DataError
// and need no second message.
bool openHistory(TestHistory& history) {
  QString error;
  if (!history.open(&error)) {
    fail(DataError, "station history: " + error.toStdString());
    return false;
  }
  return true;
}

// Callers open the history first, then take the store for their query from here. The note goes to
// stderr because stdout may be carrying JSON or CSV that a script parses; it does not stop the
// command.
HistoryStore* readStore(TestHistory& history) {
  QString note;
  HistoryStore* store = history.readStore(&note);
  if (!note.isEmpty())
    std::fprintf(stderr, "kyctl: %s\n", qPrintable(note));
  return store;
}

// Imports the records of one folder, then tries to pass the rows on to the server. args holds what
// followed "import", so exactly one entry, the folder, is accepted.
int runImport(TestHistory& history, const std::vector<std::string>& args, bool json) {
  if (args.size() != 1)
    return fail(UsageError, "usage: kyctl history import DIR");
  const QString dir = QString::fromLocal8Bit(args[0].c_str());
  if (!QFileInfo(dir).isDir())
    return fail(DataError, "no folder " + args[0]);
  // Progress is reported only for 200 records or more, so an import of 199 runs without these
  // lines. They go to stderr, apart from the result on stdout.
  const ImportResult r = history.importFolder(dir, [](int done, int total) {
    if (total >= 200)
      std::fprintf(stderr, "kyctl: importing %d of %d records\n", done, total);
  });
  for (const QString& u : r.unreadable)
    std::fprintf(stderr, "kyctl: skipped %s\n", qPrintable(u));
  // A sync follows the import so that newly added rows need no separate command. Its failure is
  // only a message: the exit status below depends on the import alone. Without a configured server
  // the error is not mentioned, since local use is normal.
  const SyncResult s = history.sync();
  if (s.serverConfigured && !s.error.isEmpty())
    std::fprintf(stderr, "kyctl: %d row(s) wait for the history server: %s\n", s.waiting,
                 qPrintable(s.error));
  if (json)
    printJson(QJsonObject{{"found", r.found},
                          {"added", r.added},
                          {"known", r.known},
                          {"unreadable", static_cast<int>(r.unreadable.size())}});
  else
    printLine("records found: " + std::to_string(r.found) + ", added: " + std::to_string(r.added) +
              ", already known: " + std::to_string(r.known) +
              ", unreadable: " + std::to_string(r.unreadable.size()));
  // Even one unreadable record gives DataError, although the readable ones may have been added.
  // The names are on stderr; the printed result has just their number.
  return r.unreadable.empty() ? Ok : DataError;
}

// In JSON mode the result object is printed before the checks, so a script receives the counts and
// the error text also when the command then fails. In text mode a failure produces only the
// message from fail().
int runSync(TestHistory& history, bool json) {
  const SyncResult s = history.sync();
  if (json)
    printJson(QJsonObject{{"server", s.serverConfigured},
                          {"reached", s.reached},
                          {"sent", s.sent},
                          {"waiting", s.waiting},
                          {"error", s.error}});
  // A missing server is an error here, because sending is the whole purpose of the command;
  // runImport() passes over the same state silently.
  if (!s.serverConfigured)
    return fail(DataError, "no history server is set (\"Server Host\" in the History group of "
                           "Soft.ini)");
  if (!s.error.isEmpty())
    return fail(DataError, "history server: " + s.error.toStdString() + " (" +
                               std::to_string(s.waiting) + " row(s) still waiting)");
  if (!json)
    printLine("sent: " + std::to_string(s.sent) + ", waiting: " + std::to_string(s.waiting));
  return Ok;
}

// --updates: the station's firmware update attempts, oldest first.
int runUpdates(const std::vector<std::string>& args, bool json) {
  if (!args.empty())
    return fail(UsageError, "usage: kyctl history --updates [--json]");
  QString error;
  // The attempts are read straight from the settings, without opening a TestHistory. An error is
  // recognised by its text, since an empty list is also the normal result of a station that never
  // updated.
  const std::vector<UpdateAttempt> list = stationUpdateAttempts(HistorySettings::load(), 0, &error);
  if (!error.isEmpty())
    return fail(DataError, "station history: " + error.toStdString());
  if (json) {
    QJsonArray out;
    for (const UpdateAttempt& a : list)
      out.append(updateAttemptJson(a));
    printJson(out);
    return Ok;
  }
  // Stands in for a version that could not be recorded, so both sides of the arrow always show
  // something.
  auto orUnknown = [](const QString& v) { return v.isEmpty() ? QStringLiteral("?") : v; };
  for (const UpdateAttempt& a : list) {
    // An online update is identified by the server's version, any other source by its files.
    QString line = utcText(a.time) + QLatin1Char(' ') + a.source + QLatin1Char(' ') +
                   (a.source == QLatin1String("online") ? a.serverVersion : a.files);
    line += QStringLiteral(": user ") + orUnknown(a.userBefore) + QStringLiteral(" -> ") +
            orUnknown(a.userAfter);
    // The core part is left out only if both versions are empty. With "1.2" before and nothing
    // after, the line reads ", core 1.2 -> ?".
    if (!a.coreBefore.isEmpty() || !a.coreAfter.isEmpty())
      line += QStringLiteral(", core ") + orUnknown(a.coreBefore) + QStringLiteral(" -> ") +
              orUnknown(a.coreAfter);
    line += QStringLiteral(", ") + a.outcome;
    if (!a.step.isEmpty())
      line += QStringLiteral(" at ") + a.step;
    if (!a.detail.isEmpty())
      line += QStringLiteral(" (") + a.detail + QLatin1Char(')');
    if (!a.pcbId.isEmpty())
      line += QStringLiteral(" [PCB ") + a.pcbId + QLatin1Char(']');
    printLine(line.toStdString());
  }
  printLine(std::to_string(list.size()) + " update attempt(s)");
  return Ok;
}

// Dispatches on the first argument: --updates, import and sync are recognised only there.
// Everything else is a listing, which filters the rows and prints them as JSON, CSV or text.
int runHistory(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--updates")
    return runUpdates(std::vector<std::string>(args.begin() + 1, args.end()), ctx.json);
  TestHistory history(HistorySettings::load());
  if (!args.empty() && (args[0] == "import" || args[0] == "sync")) {
    // Both sub-commands write to or send from the database, so it is opened once for the two of
    // them.
    if (!openHistory(history))
      return DataError;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "import")
      return runImport(history, rest, ctx.json);
    if (!rest.empty())
      return fail(UsageError, "usage: kyctl history sync");
    return runSync(history, ctx.json);
  }
  HistoryFilter filter;
  std::vector<std::string> rest;
  std::string error;
  if (!parseFilter(args, &filter, &rest, &error))
    return fail(UsageError, error);
  bool csv = false;
  // Of the arguments parseFilter() left over, only --csv belongs to the listing. A word such as
  // "sync" after a filter option therefore ends as an unknown argument.
  for (const std::string& a : rest) {
    if (a == "--csv")
      csv = true;
    else
      return fail(UsageError, "unknown argument " + a + " (see kyctl history --help)");
  }
  if (csv && ctx.json)
    return fail(UsageError, "--json and --csv exclude each other");
  // The database is opened after the arguments have been checked, so a mistyped listing command
  // returns a usage error without touching it.
  if (!openHistory(history))
    return DataError;
  HistoryStore* store = readStore(history);
  QString qerror;
  const std::vector<HistoryRow> rows = store->rows(filter, &qerror);
  // The error text decides, not the number of rows: an empty result is a normal answer for a
  // filter that matches nothing and ends with Ok.
  if (!qerror.isEmpty())
    return fail(DataError, "station history: " + qerror.toStdString());
  if (ctx.json) {
    QJsonArray list;
    for (const HistoryRow& r : rows)
      list.append(rowJson(r));
    printJson(list);
  } else if (csv) {
    printCsv(rows);
  } else {
    for (const HistoryRow& r : rows) {
      QString line = utcText(r.started) + QLatin1Char(' ') + r.station + QLatin1Char(' ') +
                     (r.barcode.isEmpty() ? QStringLiteral("(no barcode)") : r.barcode) +
                     QStringLiteral(": ") + r.verdict;
      if (!r.reason.isEmpty())
        line += QStringLiteral(" (") + r.reason + QLatin1Char(')');
      printLine(line.toStdString());
    }
    printLine(std::to_string(rows.size()) + " test(s)");
  }
  return Ok;
}

// Used for the total and for each group, so both have the same keys. First-pass and final figures
// carry their own panel counts: "panels" belongs to firstPassOk, "finalPanels" to finalOk.
QJsonObject figuresJson(const YieldFigures& y) {
  return QJsonObject{{"tests", y.tests},
                     {"aborted", y.aborted},
                     {"panels", y.firstTests},
                     {"firstPassOk", y.firstOk},
                     {"firstPassYield", y.firstPassYield()},
                     {"finalPanels", y.lastTests},
                     {"finalOk", y.lastOk},
                     {"finalYield", y.finalYield()},
                     {"retests", y.retests}};
}

// The value must already be in percent, as nothing is scaled here: 97.46 gives "97.5 %", and a
// share of 0.97 would show as "1.0 %".
std::string percent(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", v);
  return buf;
}

// Reads the filter and the grouping, has the store compute the figures, then prints the total, the
// groups and the failing lines. The computing is left to the store and YieldFigures; this function
// only chooses the grouping and the layout.
int runYield(Context& ctx, const std::vector<std::string>& args) {
  HistoryFilter filter;
  std::vector<std::string> rest;
  std::string error;
  if (!parseFilter(args, &filter, &rest, &error))
    return fail(UsageError, error);
  YieldGroup by = YieldGroup::None;
  // Accepts "--by port" and "--by=port", and the last one given counts. A --by at the very end has
  // no value to take and falls through to the unknown-argument message.
  for (size_t i = 0; i < rest.size(); ++i) {
    std::string v;
    if (rest[i] == "--by" && i + 1 < rest.size())
      v = rest[++i];
    else if (rest[i].rfind("--by=", 0) == 0)
      v = rest[i].substr(5);
    else
      return fail(UsageError, "unknown argument " + rest[i] + " (see kyctl yield --help)");
    // Every path that reaches this chain has set v from a --by option, so a value that matches
    // none of the names is a usage error rather than no grouping.
    if (v == "hour")
      by = YieldGroup::Hour;
    else if (v == "day")
      by = YieldGroup::Day;
    else if (v == "station")
      by = YieldGroup::Station;
    else if (v == "firmware")
      by = YieldGroup::Firmware;
    else if (v == "port")
      by = YieldGroup::Port;
    else if (v == "limits")
      by = YieldGroup::Limits;
    else
      return fail(UsageError, "--by takes hour, day, station, firmware, port or limits");
  }
  TestHistory history(HistorySettings::load());
  if (!openHistory(history))
    return DataError;
  HistoryStore* store = readStore(history);
  QString qerror;
  const auto report = store->yield(filter, by, &qerror);
  // An absent report is the sign of failure, with the reason in qerror. The pointer-style accesses
  // below rely on this return.
  if (!report)
    return fail(DataError, "station history: " + qerror.toStdString());
  if (ctx.json) {
    QJsonObject o = figuresJson(report->total);
    QJsonArray groups;
    for (const YieldFigures& g : report->groups) {
      QJsonObject go = figuresJson(g);
      go.insert("group", g.group);
      // A port name such as "1-3.2" can occur on several stations, so the group is only
      // unambiguous together with its station.
      if (by == YieldGroup::Port)
        go.insert("station", g.station);
      groups.append(go);
    }
    // "groups" appears only when a grouping was asked for, and then even if it is empty. "pareto"
    // is there in either case.
    if (by != YieldGroup::None)
      o.insert("groups", groups);
    QJsonArray pareto;
    for (const LineFailure& f : report->pareto)
      pareto.append(QJsonObject{{"kind", f.kind}, {"line", f.line}, {"panels", f.panels}});
    o.insert("pareto", pareto);
    printJson(o);
    return Ok;
  }
  // One layout for the total and the groups; head is the group's label, with its colon and space,
  // or empty for the total. Each yield is followed by the counts it rests on, because first-pass
  // and final figures can have different panel numbers.
  auto print = [](const std::string& head, const YieldFigures& y) {
    printLine(head + "first-pass yield " + percent(y.firstPassYield()) + " (" +
              std::to_string(y.firstOk) + " of " + std::to_string(y.firstTests) +
              " panels), final yield " + percent(y.finalYield()) + " (" + std::to_string(y.lastOk) +
              " of " + std::to_string(y.lastTests) + "), " + std::to_string(y.tests) +
              " test(s), " + std::to_string(y.retests) + " retest(s), " +
              std::to_string(y.aborted) + " aborted");
  };
  print("", report->total);
  for (const YieldFigures& g : report->groups) {
    // Ports are labelled "STATION PORT". An empty port, from tests without a recorded one, is
    // spelled out here, while the JSON output leaves the group empty.
    if (by == YieldGroup::Port)
      print(g.station.toStdString() + " " +
                (g.group.isEmpty() ? std::string("(port unknown)") : g.group.toStdString()) + ": ",
            g);
    else
      print(g.group.toStdString() + ": ", g);
  }
  // The heading is omitted when no line failed, so it never stands above an empty list.
  if (!report->pareto.empty())
    printLine("failures by line:");
  for (const LineFailure& f : report->pareto)
    printLine("  " + f.kind.toStdString() + " " + f.line.toStdString() + ": " +
              std::to_string(f.panels) + (f.panels == 1 ? " panel" : " panels"));
  return Ok;
}

// A number as JSON; none (null) when it is not finite.
QJsonValue numberJson(double v) {
  return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

// Formats one double for text or CSV; the format must contain exactly one conversion for a double.
// NaN and infinity become "-" so that no platform-dependent spelling reaches the output. Text
// beyond 47 characters is cut by snprintf, not written past the buffer.
std::string number(double v, const char* format = "%.2f") {
  if (!std::isfinite(v))
    return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Follows the same path as runYield(): shared filter, own options, open, read, print. It adds CSV
// and reports one entry per limit key, or per key and group with --by.
int runMargins(Context& ctx, const std::vector<std::string>& args) {
  HistoryFilter filter;
  std::vector<std::string> rest;
  std::string error;
  if (!parseFilter(args, &filter, &rest, &error))
    return fail(UsageError, error);
  // parseFilter() accepts --barcode and --verdict for every command. They are refused here rather
  // than ignored, so nobody takes figures over all tests for filtered ones.
  if (!filter.barcode.isEmpty() || !filter.verdict.isEmpty())
    return fail(UsageError, "kyctl margins takes --since, --until, --station and --by");
  MarginGroup by = MarginGroup::None;
  bool csv = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    std::string v;
    // The continue is needed: v is still empty at this point, and the name check below would
    // reject it as a bad --by value.
    if (rest[i] == "--csv") {
      csv = true;
      continue;
    }
    if (rest[i] == "--by" && i + 1 < rest.size())
      v = rest[++i];
    else if (rest[i].rfind("--by=", 0) == 0)
      v = rest[i].substr(5);
    else
      return fail(UsageError, "unknown argument " + rest[i] + " (see kyctl margins --help)");
    // The names are almost those of runYield(), but "hour" is not among them and gives the usage
    // error.
    if (v == "day")
      by = MarginGroup::Day;
    else if (v == "station")
      by = MarginGroup::Station;
    else if (v == "port")
      by = MarginGroup::Port;
    else if (v == "firmware")
      by = MarginGroup::Firmware;
    else if (v == "limits")
      by = MarginGroup::Limits;
    else
      return fail(UsageError, "--by takes day, station, port, firmware or limits");
  }
  if (csv && ctx.json)
    return fail(UsageError, "--json and --csv exclude each other");
  TestHistory history(HistorySettings::load());
  if (!openHistory(history))
    return DataError;
  HistoryStore* store = readStore(history);
  QString qerror;
  const auto figures = store->margins(filter, by, &qerror);
  // No figures at all means the query failed; a period without margins is an empty list instead
  // and is handled per output format below.
  if (!figures)
    return fail(DataError, "station history: " + qerror.toStdString());
  if (ctx.json) {
    QJsonArray list;
    for (const MarginFigures& m : *figures) {
      QJsonArray trend;
      for (const auto& [day, mean] : m.trend)
        trend.append(QJsonObject{{"day", day}, {"mean", mean}});
      // The statistics go through numberJson(), as they may not be finite: with a sigma of 0 the
      // Cpk has no usable value and becomes null. The counts are plain numbers.
      QJsonObject o{{"key", m.key},
                    {"tests", m.tests},
                    {"failed", m.failed},
                    {"mean", numberJson(m.mean)},
                    {"sigma", numberJson(m.sigma)},
                    {"min", numberJson(m.min)},
                    {"minPanel", m.minPanel},
                    {"cpk", numberJson(m.cpk())},
                    {"trend", trend}};
      // The key is present only with --by, matching the optional group column of the CSV and the
      // prefix of the text output.
      if (by != MarginGroup::None)
        o.insert("group", m.group);
      list.append(o);
    }
    printJson(list);
    return Ok;
  }
  if (csv) {
    // The header and the rows test the same condition for the group column. If only one of them
    // changed, the values would shift against their names.
    printLine(std::string(by != MarginGroup::None ? "group," : "") +
              "key,tests,failed,mean,sigma,min,min_panel,cpk");
    for (const MarginFigures& m : *figures) {
      QStringList fields;
      if (by != MarginGroup::None)
        fields << csvField(m.group);
      // Six significant digits keep small margins readable where two decimals would round them
      // away: 0.00123456 stays as it is, while "%.2f" would give 0.00. The names pass through
      // csvField(), since they may contain a comma or a quote.
      fields << csvField(m.key) << QString::number(m.tests) << QString::number(m.failed)
             << QString::fromStdString(number(m.mean, "%.6g"))
             << QString::fromStdString(number(m.sigma, "%.6g"))
             << QString::fromStdString(number(m.min, "%.6g")) << csvField(m.minPanel)
             << (std::isfinite(m.cpk()) ? QString::fromStdString(number(m.cpk(), "%.4g"))
                                        : QString());
      printLine(fields.join(QLatin1Char(',')).toStdString());
    }
    return Ok;
  }
  // This sentence belongs to the text output only. For the same empty result JSON prints [] and
  // CSV its header, so scripts need no special case.
  if (figures->empty()) {
    printLine("no margins in the period");
    return Ok;
  }
  for (const MarginFigures& m : *figures) {
    std::string line =
        (by != MarginGroup::None ? m.group.toStdString() + "  " : std::string()) +
        m.key.toStdString() + ": " + std::to_string(m.tests) + " test(s), " +
        std::to_string(m.failed) + " failed, mean " + number(m.mean) + ", sigma " +
        number(m.sigma) + ", min " + number(m.min) +
        (m.minPanel.isEmpty() ? std::string() : " (" + m.minPanel.toStdString() + ")") + ", Cpk " +
        number(m.cpk());
    // The finite check comes first because minus infinity would also be below the limit, although
    // the line shows "-" for it. The comparison uses the unrounded value: 1.329 is printed as 1.33
    // and still marked, while exactly 1.33 is not.
    if (std::isfinite(m.cpk()) && m.cpk() < 1.33)
      line += " (below 1.33)";
    printLine(line);
    // The daily means are shown from two days on, since a single day has no course to show.
    if (m.trend.size() > 1) {
      std::string trend = "    mean per day:";
      for (const auto& [day, mean] : m.trend)
        trend += " " + day.toStdString() + " " + number(mean);
      printLine(trend);
    }
  }
  return Ok;
}

// Constructing this object at program start registers the three commands with their help texts and
// handlers; nothing else here refers to it by name. The help lists options, JSON keys and exit
// statuses by hand, so a change in parseFilter(), rowJson(), figuresJson() or one of the run
// functions has to be repeated in these texts.
const Registration historyCommands({
    {"history", "list, import or send the station's test history",
     "usage: kyctl [OPTIONS] history [--since TIME] [--until TIME] [--barcode B]\n"
     "                               [--verdict V] [--station S] [--json|--csv]\n"
     "       kyctl [OPTIONS] history import DIR\n"
     "       kyctl [OPTIONS] history sync\n"
     "       kyctl [OPTIONS] history --updates [--json]\n\n"
     "Every finished test (desktop tool and kyctl test, every method and verdict, also\n"
     "aborted tests as \"Disconnect\") is a row of the station's database,\n"
     "./test/history.sqlite (or the \"Database\" key of the History group of Soft.ini).\n"
     "With \"Server Host\" set there, the rows also go to that PostgreSQL server\n"
     "(\"Server Port\", \"Server Database\", \"Server User\", \"Server Password\",\n"
     "\"Server SSL Mode\" default prefer, \"Server Timeout\" seconds); rows that could\n"
     "not be sent wait and go with the next test or \"history sync\", once each.\n"
     "\"Station\" names this station (default the host name).\n\n"
     "Without a sub-command: the tests, oldest first (from the server when one is set\n"
     "and reachable), filtered by start time (TIME: ISO date or date and time, local\n"
     "unless it names its zone; today, yesterday, now, or minutes, hours or days ago:\n"
     "\"30m ago\", \"2h ago\", \"7d\"), barcode as typed, verdict, station. --csv: one\n"
     "line per test with a header; --json: a list. Each test names the USB port of its\n"
     "controller (\"port\", the fixture; empty for tests from before it was recorded).\n\n"
     "  import DIR   adds the panel records under DIR (<report>.panel.json) the database\n"
     "               does not hold yet; importing twice adds nothing\n"
     "  sync         sends the rows waiting for the server\n"
     "  --updates    the station's firmware update attempts (desktop tool and kyctl\n"
     "               update), oldest first; --json: a list of {\"time\", \"station\",\n"
     "               \"port\", \"pcbId\", \"source\", \"files\", \"serverVersion\",\n"
     "               \"userBefore\", \"userAfter\", \"coreBefore\", \"coreAfter\",\n"
     "               \"outcome\" (success, failed, cancelled), \"step\" (where it failed),\n"
     "               \"detail\"}\n\n"
     "Exit status: 0 success, 1 database error, unreadable record or server not\n"
     "reached (sync), 2 usage.\n",
     runHistory, 120},
    {"yield", "first-pass and final yield, retests and the failures by line",
     "usage: kyctl [OPTIONS] yield [--since TIME] [--until TIME] [--station S]\n"
     "                             [--by hour|day|station|firmware|port|limits] [--json]\n\n"
     "From the station history (see kyctl history --help): first-pass yield (share of\n"
     "panels whose first test with a verdict said \"OK\"), final yield (the same for their\n"
     "latest test), the number of retests, aborted tests, and the failing lines by kind,\n"
     "most panels first (\"Open RX11: 14 panels\"). A panel is its barcode (a test\n"
     "without barcode is a panel of its own). --by splits the figures by UTC hour or day\n"
     "of the test, station, user firmware, port (the fixture, a station's USB port\n"
     "\"1-3.2\", so that a fixture failing more than its neighbours stands out; tests\n"
     "from before ports were recorded count as \"(port unknown)\") or the limits in\n"
     "force (their hash).\n\n"
     "With --json: {\"tests\", \"aborted\", \"panels\", \"firstPassOk\", \"firstPassYield\",\n"
     "\"finalPanels\", \"finalOk\", \"finalYield\", \"retests\", \"groups\" (with --by: the\n"
     "same per \"group\"; by port also its \"station\"),\n"
     "\"pareto\": [{\"kind\", \"line\", \"panels\"}]}.\n\n"
     "Exit status: 0 success, 1 database error, 2 usage.\n",
     runYield, 121},
    {"margins", "margins per limit key: tests, failures, mean, sigma, smallest margin, Cpk",
     "usage: kyctl [OPTIONS] margins [--since TIME] [--until TIME] [--station S]\n"
     "                               [--by day|station|port|firmware|limits] [--json|--csv]\n\n"
     "From the station history (see kyctl history --help): for every limit key the\n"
     "analyses compare against (see the README's table), the number of tests, how many\n"
     "went past the limit (negative margin), mean and standard deviation of the margin,\n"
     "the smallest margin and its panel, Cpk (one-sided: mean margin / 3 sigma; a Cpk\n"
     "below 1.33 is marked) and the mean per UTC day. --by splits the figures by day,\n"
     "station, port (the fixture: \"STATION PORT\"), user firmware or the limits in force\n"
     "(their hash: a change of Test.ini shows as a new group).\n\n"
     "With --json: a list of {\"key\", \"tests\", \"failed\", \"mean\", \"sigma\", \"min\",\n"
     "\"minPanel\", \"cpk\" (null when sigma is 0), \"trend\": [{\"day\", \"mean\"}], and\n"
     "with --by \"group\"}. --csv: one line per key (and group) with a header.\n\n"
     "Exit status: 0 success, 1 database error, 2 usage.\n",
     runMargins, 122},
});

} // namespace

} // namespace cli
