// The short test: RX columns and TX lines whose detection value lies too far below the mean.
#include "core/sensortest/short_test.h"

#include <algorithm>

QString shortTest(ResultMatrix& result, const TestThresholds& th, const PanelRecord& record,
                  int txRows, const PinAnalysis* pins, MarginRecorder* margins) {
  // A null recorder is replaced by a throwaway one through a single recursive call, so the
  // comparisons below need no null check.
  if (!margins) {
    MarginRecorder unused;
    return shortTest(result, th, record, txRows, pins, &unused);
  }
  MarginRecorder& rec = *margins;
  using W = MarginRecorder;
  const int C = result.columns();
  const std::vector<uint8_t>& rx = record.rxShort;
  QString missing;
  // Appends, so an RX and a TX shortfall can both appear in the returned text.
  auto incomplete = [&missing](size_t have, int needed, const char* what) {
    missing += QStringLiteral("Short-circuit detection incomplete: %1 %2;")
                   .arg(have)
                   .arg(QStringLiteral("values for %1 %2").arg(needed).arg(QLatin1String(what)));
  };
  if (record.rxShortValid && C > 0 && pins) {
    // One value per pin: the valid pins judge their own RX columns.
    std::vector<std::pair<int, int>> judged;
    int needed = 0;
    long sum = 0;
    for (const auto& [pin, col] : pins->validPinColumns()) {
      if (col < 0 || col >= C)
        continue;
      // Raised before the size check, so pins without a value still count: pins 0, 3 and 7 need 8
      // values.
      needed = std::max(needed, pin + 1);
      if (pin < static_cast<int>(rx.size())) {
        judged.push_back({pin, col});
        sum += rx[static_cast<size_t>(pin)];
      }
    }
    if (static_cast<int>(rx.size()) < needed)
      incomplete(rx.size(), needed, "RX pins");
    // Only pins that have a value enter both sum and divisor.
    const int mean = divOr0(sum, static_cast<long>(judged.size()));
    for (const auto& [pin, col] : judged)
      if (rec.reaches(LimitKey::ShortMaxRx, mean - rx[static_cast<size_t>(pin)], th.shortMaxRx,
                      W::column(col)))
        result.set(0, col, kShortColumn);
  } else if (record.rxShortValid && C > 0) {
    const int n = std::min<int>(C, static_cast<int>(rx.size()));
    if (n < C)
      incomplete(rx.size(), C, "RX lines");
    long sum = 0;
    for (int r = 0; r < n; ++r)
      sum += rx[static_cast<size_t>(r)];
    // The divisor stays C even when fewer values arrived: 8 values of 100 for 10 columns give 80,
    // not 100.
    const int mean = divOr0(sum, C);
    for (int r = 0; r < n; ++r)
      if (rec.reaches(LimitKey::ShortMaxRx, mean - rx[static_cast<size_t>(r)], th.shortMaxRx,
                      W::column(r)))
        result.set(0, r, kShortColumn);
  }
  if (record.txShortValid && txRows > 0) {
    // Bounds the reads below; values beyond txRows are ignored.
    const int n = std::min<int>(txRows, static_cast<int>(record.txShort.size()));
    if (n < txRows)
      incomplete(record.txShort.size(), txRows, "TX lines");
    long sum = 0;
    for (int t = 0; t < n; ++t)
      sum += record.txShort[static_cast<size_t>(t)];
    const int mean = divOr0(sum, txRows);
    for (int t = 0; t < n; ++t)
      if (rec.reaches(LimitKey::ShortMaxTx, mean - record.txShort[static_cast<size_t>(t)],
                      th.shortMaxTx, W::line(t)))
        result.set(t, 0, kNodeShort);
  }
  return missing;
}
