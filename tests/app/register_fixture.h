// A small register in a temporary directory for the main window's tests:
// the seven tables made by `tarn create-register`, the built help, and a
// few reference entries, requests and events written through the dataset
// layer. Also small readers of what the tables hold afterwards.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/data/ansi_text.h"
#include "app_test_support.h"
#include "engine/components/tarn_table.h"

namespace tarn::app::test {

// One request of the fixture, in the order they are written.
struct TFixtureRequest {
  const char* date;
  const char* time;
  const char* name;
  const char* area;
  const char* service;
  const char* colour;
  bool planned;
  std::vector<const char*> events;
};

// The requests: IDs 1, 2, 3 in date order; the newest has no events.
inline const std::vector<TFixtureRequest>& FixtureRequests() {
  static const std::vector<TFixtureRequest> requests = {
      {"2026-01-10",
       "10:00",
       "Berg",
       "North",
       "Plumbing",
       "255",
       false,
       {"Leak reported", "Called back\nTwice"}},
      {"2026-01-11",
       "09:00",
       "Adams",
       "South",
       "Electric",
       "clBlack",
       true,
       {"Planned visit", "Parts ordered", "Parts fitted"}},
      {"2026-01-12", "08:00", "Carlsson", "East", "", "", false, {}},
  };
  return requests;
}

class TRegisterFixture {
 public:
  // Makes the register; ok() tells whether it worked.
  TRegisterFixture() {
    if (!dir_.isValid()) return;
    ok_ = QProcess::execute(QStringLiteral(TARNVIK_TEST_TARN),
                            {QStringLiteral("create-register"), databaseDir()}) == 0 &&
          CopyBuiltHelp(dir_.filePath(QStringLiteral("Help")));
    if (!ok_) return;
    AddList("Services", "Service",
            {{"Plumbing", "255"}, {"Electric", "16711680"}, {"Misc", ""}, {"A=B", "clBlack"}});
    AddList("Areas", "Area", {{"North", "clBlack"}, {"South", "255"}});
    AddList("Priorities", "Priority", {{"High", "255"}});
    AddList("Problem", "Problem", {{"Leak", "255"}});
    AddList("EventTypes", "Event type", {{"Visited", "32768"}, {"Called back", "255"}});
    int id = 0;
    for (const TFixtureRequest& r : FixtureRequests()) {
      ++id;
      TTarnTable request;
      Open(request, "Request");
      request.Append();
      Set(request, "Date", r.date);
      Set(request, "Time", r.time);
      Set(request, "Person", "fixture");
      Set(request, "Name", r.name);
      Set(request, "Area", r.area);
      Set(request, "Service", r.service);
      Set(request, "Colour", r.colour);
      request.FieldByName("Planned").SetAsBoolean(r.planned);
      request.Post();
      request.Close();
      for (const char* text : r.events) AddEvent(id, r.date, r.time, text);
    }
  }

  bool ok() const { return ok_; }
  QString path() const { return dir_.path(); }
  QString databaseDir() const { return dir_.filePath(QStringLiteral("Databases")); }

  void Open(TTarnTable& table, const char* name) const {
    table.SetDatabaseName(databaseDir().toStdString() + "/");
    table.SetTableName(name);
    table.Open();
  }

  void AddList(const char* table_name, const char* name_field,
               const std::vector<std::pair<const char*, const char*>>& entries) const {
    TTarnTable table;
    Open(table, table_name);
    for (const auto& [name, colour] : entries) {
      table.Append();
      Set(table, name_field, name);
      Set(table, "Colour", colour);
      table.Post();
    }
    table.Close();
  }

  void AddEvent(int id, const char* date, const char* time, const char* text) const {
    TTarnTable event;
    Open(event, "Event");
    event.Append();
    event.FieldByName("ID").SetAsInteger(id);
    Set(event, "Date", date);
    Set(event, "Time", time);
    Set(event, "Person", "fixture");
    Set(event, "Event", text);
    event.Post();
    event.Close();
  }

  // Every record of `table` as "field=value" texts of the given fields.
  QStringList Rows(const char* table_name, const std::vector<const char*>& fields) const {
    TTarnTable table;
    Open(table, table_name);
    QStringList rows;
    for (table.First(); !table.Eof(); table.Next()) {
      QStringList values;
      for (const char* field : fields) values << AnsiToQString(table.FieldByName(field).AsString());
      rows << values.join(QLatin1Char('|'));
    }
    table.Close();
    return rows;
  }

 private:
  static void Set(TTarnTable& table, const char* field, const char* value) {
    table.FieldByName(field).SetAsString(value);
  }

  QTemporaryDir dir_;
  bool ok_ = false;
};

}  // namespace tarn::app::test
