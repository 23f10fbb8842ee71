// What the results database's files share (history_store.cpp: schema and migrations,
// history_writes.cpp: the rows a test adds and changes, history_queries.cpp: the reports):
// time and line texts, rows of a query, the filter's WHERE clause, bound statements.
#pragma once

#include "core/history/history_store.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace history_sql {

// Times are kept as fixed-width UTC text, so that text order is time order in both
// databases.
QString timeText(const QDateTime& t);
QDateTime timeOf(const QVariant& v);
QVariant textOrNull(const QString& s);
// Qt binds a null QString as SQL NULL: an empty text (a test without a barcode) must
// still go in as '' where the column holds text for every row.
QString text(const QString& s);
QString linesJson(const std::vector<QString>& lines);
std::vector<QString> linesOf(const QVariant& v);
// Sets *error to "<what>: <the driver's error>"; returns false.
bool failed(const QSqlQuery& q, QString* error, const char* what);

// The columns of a row, in the order rowOf reads them.
extern const char* const kColumns;
HistoryRow rowOf(const QSqlQuery& q);
// The WHERE clause of a filter, made of fixed fragments; the values go to `binds`.
QString whereOf(const HistoryFilter& f, QVariantList& binds, bool lines = false);
bool execBound(QSqlQuery& q, const QString& sql, const QVariantList& binds);
bool insertLines(QSqlDatabase& db, qint64 id, const QString& started, const QString& station,
                 const QString& panel, const char* kind, const std::vector<QString>& lines,
                 QString* error);

// The test's margins: its entries and its day's sums.
bool insertMargins(QSqlDatabase& db, qint64 id, const QString& started, const HistoryRow& row,
                   QString* error);
// Each row's margins (by its id), in the order they were added.
bool loadMargins(QSqlDatabase& db, std::vector<HistoryRow>& rows, QString* error);

// Rolls back unless committed.
class Transaction {
public:
  explicit Transaction(QSqlDatabase db) : db_(db), open_(db_.transaction()) {}
  ~Transaction() {
    if (open_)
      db_.rollback();
  }
  bool started() const { return open_; }
  bool commit() {
    open_ = false;
    return db_.commit();
  }

private:
  QSqlDatabase db_;
  bool open_;
};

} // namespace history_sql
