/*
 * Builds the used-time line from the millisecond gap between the marked moment and now.
 */
#include "app/used_time.h"

namespace tarn::app {

QString UsedTimeText(const QString& eventText, const QDateTime& marked, const QDateTime& now) {
  const qint64 minutes = marked.msecsTo(now) / 60000;  // truncated: seconds dropped
  const qint64 magnitude = minutes < 0 ? -minutes : minutes;
  // Example: marked 65.5 minutes ahead gives minutes -65 after truncation, magnitude 65, so "-1
  // hours  -5 min".
  const QString sign = minutes < 0 ? QStringLiteral("-") : QString();
  return QStringLiteral("Time from %1%2%3 hours  %4%5 min")
      .arg(eventText, sign, QString::number(magnitude / 60), sign, QString::number(magnitude % 60));
}

}  // namespace tarn::app
