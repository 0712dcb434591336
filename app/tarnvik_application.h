// TTarnvikApplication: the program's application object. Its title is
// "Tarnvik". It is the one place where an exception that no handler took
// ends up: the exception's message is shown in an error box and the program
// goes on with the next event. An operation that wants to end silently
// throws EAbort, which is dropped without a message.
#pragma once

#include <QApplication>
#include <exception>

namespace tarn::app {

// Ends the current operation without any message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

class TTarnvikApplication : public QApplication {
  Q_OBJECT

 public:
  TTarnvikApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

inline constexpr char kApplicationTitle[] = "Tarnvik";

}  // namespace tarn::app
