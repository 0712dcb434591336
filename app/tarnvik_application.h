// TTarnvikApplication: the program's application object. Its title is
// "Tarnvik". It is the one place where an exception that no handler took
// ends up: the exception's message is shown in an error box and the program
// goes on with the next event. An operation that wants to end silently
// throws EAbort (the dataset layer's silent abort, also what its error
// events raise for an abort), which is dropped without a message.
#pragma once

#include <QApplication>

#include "engine/components/db_common.h"

namespace tarn::app {

// Ends the current operation without any message. One class for the
// windows and the datasets, so an abort chosen in a dataset's error event
// stays silent too.
using EAbort = tarn::EAbort;

class TTarnvikApplication : public QApplication {
  Q_OBJECT

 public:
  TTarnvikApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

inline constexpr char kApplicationTitle[] = "Tarnvik";

}  // namespace tarn::app
