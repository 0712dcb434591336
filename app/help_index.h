// THelpIndex: the index of a help directory. It maps topic names
// ("IDH_General") and context numbers (12) to the HTML pages beside it.
//
// Index file format (UTF-8 text, one entry per line):
//   <topic name or context number> <page>[#anchor]
// A topic name starts with a letter or '_' and holds letters, digits and
// '_'; a context number is a positive decimal number. Blank lines and lines
// starting with '#' are ignored. Page names are plain file names (no
// directories). Topic names compare ignoring letter case. A key listed twice
// is an error, so a page can never be chosen by accident.
//
// The first entry names the contents page. The pages in order of their
// first mention are the chapters of the printed manual.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>
#include <optional>

namespace tarn::app {

struct THelpTarget {
  QString page;    // file name in the help directory
  QString anchor;  // empty for the top of the page
};

class THelpIndex {
 public:
  // Reads the index at `indexPath`. On failure answers false, leaves the
  // index empty and sets `error` to a message naming the file (and the line
  // for a malformed entry).
  bool Load(const QString& indexPath, QString* error);
  // Parses index text; `source` names it in error messages.
  bool Parse(const QString& text, const QString& source, QString* error);

  std::optional<THelpTarget> FindTopic(const QString& topicName) const;
  std::optional<THelpTarget> FindContext(int context) const;

  // The directory of the index file (the pages lie there).
  QString directory() const { return directory_; }
  // The file URL of a target's page (with its anchor as the fragment).
  QUrl urlOf(const THelpTarget& target) const;
  // The contents page (the first entry's page); empty for an empty index.
  QString contentsPage() const { return pages_.isEmpty() ? QString() : pages_.front(); }
  // Every page once, in order of first mention.
  const QStringList& pages() const { return pages_; }

 private:
  QString directory_;
  std::map<QString, THelpTarget> topics_;  // key: topic name in upper case
  std::map<int, THelpTarget> contexts_;
  QStringList pages_;
};

}  // namespace tarn::app
