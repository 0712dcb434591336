// The used-time text of the event log: the time from a marked event to now,
// in whole minutes (seconds dropped), as hours (which may exceed 24) and
// minutes: "Time from " + the event's text + hours + " hours  " + minutes +
// " min". A marked event that lies in the future gives a negative time;
// then both numbers carry a minus sign ("-1 hours  -5 min"), so the text
// can never be read as time already used.
#pragma once

#include <QDateTime>
#include <QString>

namespace tarn::app {

QString UsedTimeText(const QString& eventText, const QDateTime& marked, const QDateTime& now);

}  // namespace tarn::app
