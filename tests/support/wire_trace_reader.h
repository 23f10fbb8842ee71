// Reads the wire trace that --trace (and wiretrace::open) writes: one event a line,
//   t=<ms> SET|GET|OUT|IN <report as lower-case hex, report ID first>
//   t=<ms> FAIL <kind>      an exchange or an open that failed
//   t=<ms> OPEN <path> vid=xxxx pid=xxxx page=xxxx usage=xxxx
//   t=<ms> ENUM <count>
//   t=<ms> CLOSE
#pragma once

#include "support/test_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

struct WireEvent {
  qint64 time = -1;  // milliseconds of the trace clock
  QString kind;      // ENUM OPEN SET GET OUT IN FAIL CLOSE
  QString data;      // the rest of the line after the kind (a report's hex text)
  QByteArray report; // SET, GET, OUT, IN: the report's bytes
  int command = -1;  // SET, OUT: the report's byte 1; GET, IN: the command of the SET
                     // before it (-1 when there was none)
  QString line;      // the whole line

  bool isReport() const { return kind == "SET" || kind == "GET" || kind == "OUT" || kind == "IN"; }
  // The report's own byte 1 (the command byte of a SET or OUT); -1 without one.
  int byte1() const { return report.size() > 1 ? static_cast<uint8_t>(report[1]) : -1; }
  // The event as the tests name it: the kind, "FAIL <kind>" for a failure.
  QString label() const { return kind == "FAIL" ? kind + " " + data.section(' ', 0, 0) : kind; }
};

using WireTrace = QVector<WireEvent>;

// The events of a trace's text; lines that are not events (empty ones) are skipped.
inline WireTrace parseWireTrace(const QByteArray& text) {
  WireTrace out;
  int lastSet = -1;
  for (const QByteArray& raw : text.split('\n')) {
    const QString l = QString::fromLatin1(raw);
    if (l.trimmed().isEmpty())
      continue;
    WireEvent e;
    e.line = l;
    const int first = l.indexOf(' ');
    const QString stamp = first < 0 ? l : l.left(first);
    if (stamp.startsWith("t="))
      e.time = stamp.mid(2).toLongLong();
    const QString rest = first < 0 ? QString() : l.mid(first + 1);
    const int second = rest.indexOf(' ');
    e.kind = second < 0 ? rest : rest.left(second);
    e.data = second < 0 ? QString() : rest.mid(second + 1);
    if (e.isReport()) {
      e.report = QByteArray::fromHex(e.data.section(' ', 0, 0).toLatin1());
      if (e.kind == "SET")
        lastSet = e.byte1();
      e.command = (e.kind == "SET" || e.kind == "OUT") ? e.byte1() : lastSet;
    }
    out << e;
  }
  return out;
}

// The events of a trace file; none when it cannot be read.
inline WireTrace readWireTrace(const QString& path) {
  return parseWireTrace(readFile(path));
}

// The label of every event ("ENUM", "SET", "FAIL GET", ...), in order.
inline QStringList wireLabels(const WireTrace& trace) {
  QStringList out;
  for (const WireEvent& e : trace)
    out << e.label();
  return out;
}

// The reports of one kind ("SET", "GET", "OUT", "IN"; every report when kind is empty)
// whose own byte 1 is byte1 (any byte 1 when it is -1), in order.
inline WireTrace wireReports(const WireTrace& trace, const QString& kind = QString(),
                             int byte1 = -1) {
  WireTrace out;
  for (const WireEvent& e : trace)
    if (e.isReport() && (kind.isEmpty() || e.kind == kind) && (byte1 < 0 || e.byte1() == byte1))
      out << e;
  return out;
}

// The hex text of each event's report (as traced), in order.
inline QStringList wireHex(const WireTrace& events) {
  QStringList out;
  for (const WireEvent& e : events)
    out << e.data.section(' ', 0, 0);
  return out;
}
