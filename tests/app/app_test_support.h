// Helpers for the program's Qt tests: recording the operator messages
// instead of showing them, working in another current directory, and the
// help directory of the build.
#pragma once

#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "app/messages.h"

namespace tarn::app::test {

// Records every message while it lives and answers each with `answer`
// (the first given button that is not Yes when `answer` is not among them).
class TMessageRecorder {
 public:
  struct TMessage {
    TMessageKind kind;
    QString text;
    QMessageBox::StandardButtons buttons;
  };

  explicit TMessageRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok) {
    SetMessageHandler([this, answer](TMessageKind kind, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
      messages_.push_back({kind, text, buttons});
      return buttons.testFlag(answer) ? answer : QMessageBox::Ok;
    });
  }
  ~TMessageRecorder() { SetMessageHandler({}); }
  TMessageRecorder(const TMessageRecorder&) = delete;
  TMessageRecorder& operator=(const TMessageRecorder&) = delete;

  const std::vector<TMessage>& messages() const { return messages_; }
  QStringList texts() const {
    QStringList all;
    for (const TMessage& message : messages_) all << message.text;
    return all;
  }

 private:
  std::vector<TMessage> messages_;
};

// Makes `dir` the current directory while it lives.
class TCurrentDirectory {
 public:
  explicit TCurrentDirectory(const QString& dir) : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir);
  }
  ~TCurrentDirectory() { QDir::setCurrent(previous_); }
  TCurrentDirectory(const TCurrentDirectory&) = delete;
  TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

 private:
  QString previous_;
};

// The help directory the build writes (pages, index and manual).
inline QString BuiltHelpDir() { return QStringLiteral(TARNVIK_TEST_HELP_DIR); }

// Copies the built help directory to `target` (created when missing).
inline bool CopyBuiltHelp(const QString& target) {
  QDir().mkpath(target);
  const QDir source(BuiltHelpDir());
  for (const QString& name : source.entryList(QDir::Files)) {
    QFile::remove(QDir(target).filePath(name));
    if (!QFile::copy(source.filePath(name), QDir(target).filePath(name))) return false;
  }
  return true;
}

}  // namespace tarn::app::test

namespace tarn::app::test {

// When TARN_TEST_SCREENSHOT_DIR is set (a run under a virtual X server, to
// look at the windows), saves a picture of `window` there as `name`.png.
inline void SaveScreenshot(QWidget* window, const QString& name) {
  const QString dir = qEnvironmentVariable("TARN_TEST_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  window->grab().save(QDir(dir).filePath(name + ".png"));
}

}  // namespace tarn::app::test
