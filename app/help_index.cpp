/*
 * Reads a help index file and parses it line by line into two lookup maps, one keyed by
 * upper-cased topic names and one by context numbers, plus the list of pages in order of first
 * mention. Load opens the file and hands its UTF-8 text to Parse, then records the file's
 * directory so urlOf can turn a page name into a file URL beside the index. Both start by
 * resetting the object, and every failure resets it again, so a failed load leaves it empty.
 */
#include "app/help_index.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tarn::app {

bool THelpIndex::Load(const QString& indexPath, QString* error) {
  *this = THelpIndex();
  QFile file(indexPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    if (error) {
      *error = file.exists() ? QStringLiteral("The help file \"%1\" cannot be read: %2.")
                                   .arg(QDir::toNativeSeparators(indexPath), file.errorString())
                             : QStringLiteral("The help file \"%1\" cannot be found.")
                                   .arg(QDir::toNativeSeparators(indexPath));
    }
    return false;
  }
  if (!Parse(QString::fromUtf8(file.readAll()), indexPath, error)) return false;
  directory_ = QFileInfo(indexPath).absolutePath();
  return true;
}

bool THelpIndex::Parse(const QString& text, const QString& source, QString* error) {
  *this = THelpIndex();
  // Group 1 is the key (a name or only digits). Group 2 is the page, which excludes blanks, '#',
  // '/' and '\\', so no path can be named. Group 3 is the optional anchor. For example,
  // "IDH_General intro.htm#top" gives key IDH_General, page intro.htm and anchor top.
  static const QRegularExpression kEntry(QStringLiteral(
      R"(^\s*([A-Za-z_][A-Za-z0-9_]*|[0-9]+)\s+([^\s#/\\]+)(?:#([A-Za-z0-9_-]+))?\s*$)"));
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const auto fail = [&](const QString& why) {
      if (error) {
        *error = QStringLiteral("The help file \"%1\" is damaged at line %2: %3")
                     .arg(QDir::toNativeSeparators(source))
                     .arg(i + 1)
                     .arg(why);
      }
      *this = THelpIndex();
      return false;
    };
    const QRegularExpressionMatch match = kEntry.match(line);
    if (!match.hasMatch()) return fail(QStringLiteral("expected \"<topic or context> <page>\"."));
    const QString key = match.captured(1);
    const THelpTarget target{match.captured(2), match.captured(3)};
    // The pattern still lets "." and ".." through, and these would name a directory rather than a
    // page.
    if (target.page == QLatin1String(".") || target.page == QLatin1String("..")) {
      return fail(QStringLiteral("\"%1\" is no page name.").arg(target.page));
    }
    // A key starting with a digit is all digits by the pattern. toInt fails on a number past int
    // range, and 0 is refused, so both are errors.
    if (key.front().isDigit()) {
      bool ok = false;
      const int context = key.toInt(&ok);
      if (!ok || context <= 0) return fail(QStringLiteral("context %1 is out of range.").arg(key));
      if (!contexts_.emplace(context, target).second) {
        return fail(QStringLiteral("context %1 is listed twice.").arg(key));
      }
    } else if (!topics_.emplace(key.toUpper(), target).second) {
      return fail(QStringLiteral("topic %1 is listed twice.").arg(key));
    }
    if (!pages_.contains(target.page)) pages_.append(target.page);
  }
  return true;
}

std::optional<THelpTarget> THelpIndex::FindTopic(const QString& topicName) const {
  const auto found = topics_.find(topicName.toUpper());
  if (found == topics_.end()) return std::nullopt;
  return found->second;
}

std::optional<THelpTarget> THelpIndex::FindContext(int context) const {
  const auto found = contexts_.find(context);
  if (found == contexts_.end()) return std::nullopt;
  return found->second;
}

QUrl THelpIndex::urlOf(const THelpTarget& target) const {
  QUrl url = QUrl::fromLocalFile(QDir(directory_).filePath(target.page));
  if (!target.anchor.isEmpty()) url.setFragment(target.anchor);
  return url;
}

}  // namespace tarn::app
