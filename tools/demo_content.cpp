/*
 * Builds the sample register content from one seed: fixed reference lists with colours, then
 * kDemoRequestCount requests and their follow-up events, all drawn from one TRandom. The draws
 * happen in a fixed order: every request first, then each request's follow-ups in sorted order.
 * Changing the order of calls or the number of draws in any helper changes everything generated
 * after it. Requests pick from the reference lists by position, so ReferenceLists must run first
 * and the order of its entries matters.
 */
#include "sample/demo_content.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

#include "app/schema/colour_text.h"

namespace tarn::tool {
namespace {

using schema::ColourText;
using schema::ColourValue;

// The code works in minutes of the day and stores milliseconds, so minute 510 (08:30) becomes
// 30,600,000 ms.
constexpr std::int32_t kMinute = 60 * 1000;
constexpr std::int32_t kDayStart = 7 * 60;  // first minute of the working day
// Working minutes run from 420 up to but not including 1080, so a drawn time falls between 07:00
// and 17:59.
constexpr std::int32_t kDayEnd = 18 * 60;   // first minute after it

constexpr std::string_view kServiceRecorded = "---Service request recorded---";
constexpr std::string_view kPlannedRecorded = "---Planned event recorded---";

constexpr std::array<std::string_view, 4> kOperators{"Anna Berg", "Jonas Ek", "Maria Sjöström",
                                                     "Lars Öhman"};
constexpr std::array<std::string_view, 16> kFirstNames{
    "Erik", "Karin", "Åsa",  "Björn", "Ingrid", "Per",   "Sofia",  "Mikael",
    "Lena", "Johan", "Elin", "Olof",  "Märta",  "Göran", "Helena", "Anders"};
constexpr std::array<std::string_view, 14> kLastNames{
    "Andersson", "Johansson", "Karlsson",   "Nilsson",   "Eriksson", "Larsson", "Olsson",
    "Persson",   "Svensson",  "Gustafsson", "Lindqvist", "Holm",     "Åberg",   "Fältskog"};
constexpr std::array<std::string_view, 10> kStreets{
    "Storgatan",   "Kyrkogatan", "Hamnvägen", "Skolgatan",     "Björkvägen",
    "Strandvägen", "Parkgatan",  "Sjögatan",  "Industrivägen", "Tärnvägen"};
constexpr std::array<std::string_view, 9> kSubs{"Entrance A",   "Entrance B", "Basement",
                                                "Floor 2",      "Kitchen",    "Staircase C",
                                                "Laundry room", "Garage",     "Attic"};

// Follow-up texts by event type; the type name leads the text.
struct TFollowUp {
  std::string_view type;
  std::array<std::string_view, 3> notes;
};
// The order of these entries matters: ReferenceLists colours entries 0 and 3 by position, and
// FollowUps keeps the last entry, "Closed", for a request's final follow-up.
constexpr std::array<TFollowUp, 6> kFollowUps{{
    {"Phone call",
     {"Called the reporter, who confirms the fault.", "Left a message; will call again.",
      "Agreed on a visit, the reporter will be at home."}},
    {"Site visit",
     {"Checked on site, the fault is as reported.",
      "On site: found a worn part, temporary fix made.\r\nA new part is needed.",
      "Nobody at home; a note was left at the door."}},
    {"Parts ordered",
     {"Spare part ordered, delivery in about a week.", "Ordered from the wholesaler, order 4471.",
      "Parts ordered; \"express\" delivery, 2 days."}},
    {"Work done",
     {"Repaired and tested, everything works.",
      "Part replaced and the system tested.\r\nThe reporter is satisfied.",
      "Work finished; the area was cleaned up afterwards."}},
    {"Waiting for customer",
     {"Waiting for the reporter to choose a time.", "The board must approve the cost first.",
      "Waiting for access to the premises."}},
    {"Closed",
     {"Closed, nothing more to do.", "Closed after the follow-up call.",
      "Closed: the fault could not be found again."}},
}};

// Free-text fragments of a request's memo.
constexpr std::array<std::string_view, 12> kNotes{
    "The reporter asks to be called before the visit.",
    "Key is with the caretaker, flat 1101.",
    "Has happened before, see earlier requests.",
    "Dog in the flat; ring the bell twice.",
    "Reported via the web form; photos were sent by e-mail.",
    "Urgent according to the reporter, \"water everywhere\".",
    "Access through the courtyard, code 2417.",
    "Elderly tenant, please be patient on the phone.",
    "Costs to be charged to the housing association.",
    "The noise comes mostly at night, 2-4 am.",
    "Second report this month; check the whole stairwell.",
    "Café on the ground floor must stay open during the work.",
};

// Uniform-enough integers from a standard engine whose sequence is fixed.
class TRandom {
 public:
  // Below reduces one raw 32-bit engine value modulo n, so each call uses exactly one draw from
  // the fixed mt19937 sequence.
  explicit TRandom(std::uint32_t seed) : engine_(seed) {}
  // 0 .. n-1.
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  // Pick copies the chosen element into a std::string, so it serves arrays of string_view, while
  // PickEntry returns a reference into the vector.
  template <class List>
  std::string Pick(const List& list) {
    return std::string(list[static_cast<std::size_t>(Below(static_cast<int>(list.size())))]);
  }
  template <class T>
  const T& PickEntry(const std::vector<T>& list) {
    return list[static_cast<std::size_t>(Below(static_cast<int>(list.size())))];
  }

 private:
  std::mt19937 engine_;
};

std::vector<TDemoListEntry> Entries(
    std::initializer_list<std::pair<std::string_view, std::string>> items) {
  std::vector<TDemoListEntry> entries;
  for (const auto& [name, colour] : items) entries.push_back({std::string(name), colour});
  return entries;
}

// Fills the five lists; entries given `black` use the schema's black colour name instead of a
// value built from components.
void ReferenceLists(TDemoContent& content) {
  const std::string black(schema::kBlackColourName);
  content.areas = Entries({{"North", ColourText(ColourValue(0, 0, 160))},
                           {"South", ColourText(ColourValue(160, 0, 0))},
                           {"East", ColourText(ColourValue(0, 128, 0))},
                           {"West", ColourText(ColourValue(128, 64, 0))},
                           {"Harbour", ColourText(ColourValue(0, 96, 160))},
                           {"Old Town", ColourText(ColourValue(128, 0, 128))},
                           {"Industrial Park", black},
                           {"Campus", ColourText(ColourValue(0, 128, 128))}});
  content.problems = Entries({{"Heating", ColourText(ColourValue(192, 0, 0))},
                              {"Water leak", ColourText(ColourValue(0, 0, 255))},
                              {"Electrical", ColourText(ColourValue(255, 128, 0))},
                              {"Lighting", ColourText(ColourValue(160, 160, 0))},
                              {"Lift out of order", ColourText(ColourValue(128, 0, 0))},
                              {"Door or lock", black},
                              {"Ventilation", ColourText(ColourValue(0, 128, 128))},
                              {"Drains", ColourText(ColourValue(96, 64, 0))},
                              {"Windows", black},
                              {"Roof", ColourText(ColourValue(64, 64, 64))},
                              {"Pest control", ColourText(ColourValue(0, 96, 0))},
                              {"Graffiti", ColourText(ColourValue(160, 0, 160))}});
  content.priorities = Entries({{"1 Urgent", ColourText(ColourValue(255, 0, 0))},
                                {"2 High", ColourText(ColourValue(255, 128, 0))},
                                {"3 Normal", black},
                                {"4 Low", ColourText(ColourValue(0, 128, 0))},
                                {"5 When convenient", ColourText(ColourValue(128, 128, 128))}});
  // Event types follow kFollowUps in order and all start black; the first (Phone call) and the
  // fourth (Work done) are then recoloured by index.
  content.event_types = Entries({});
  for (const TFollowUp& follow_up : kFollowUps) {
    content.event_types.push_back({std::string(follow_up.type), black});
  }
  content.event_types[0].colour = ColourText(ColourValue(0, 0, 192));
  content.event_types[3].colour = ColourText(ColourValue(0, 128, 0));
  content.services = Entries({{"Emergency", ColourText(ColourValue(255, 0, 0))},
                              {"Repair", ColourText(ColourValue(0, 0, 255))},
                              {"Maintenance", ColourText(ColourValue(0, 128, 0))},
                              {"Installation", ColourText(ColourValue(128, 0, 128))},
                              {"Inspection", ColourText(ColourValue(0, 128, 128))},
                              {"Cleaning", ColourText(ColourValue(128, 128, 0))}});
}

// Builds a number like "073-123 45 67": "07", one digit and a dash, then seven digits with a space
// before the fourth and before the sixth.
std::string Phone(TRandom& random) {
  std::string phone = "07" + std::to_string(random.Below(10)) + "-";
  for (int i = 0; i < 7; ++i) {
    if (i == 3 || i == 5) phone += ' ';
    phone += static_cast<char>('0' + random.Below(10));
  }
  return phone;
}

// Joins zero to three random notes, each one after the first preceded by CR LF or a space with
// even odds; the same note may repeat.
std::string FreeText(TRandom& random) {
  const int sentences = random.Below(4);  // 0: no memo
  std::string text;
  for (int i = 0; i < sentences; ++i) {
    if (i > 0) text += random.Chance(50) ? "\r\n" : " ";
    text += random.Pick(kNotes);
  }
  return text;
}

TDemoRequest MakeRequest(TRandom& random, const TDemoContent& content, std::int32_t date) {
  TDemoRequest request;
  request.date = date;
  // Below(660) gives 0..659 minutes past 07:00; a draw of 90 gives minute 510, stored as
  // 30,600,000 ms.
  request.time = (kDayStart + random.Below(kDayEnd - kDayStart)) * kMinute;
  request.person = random.Pick(kOperators);
  request.name = random.Pick(kFirstNames) + " " + random.Pick(kLastNames);
  request.address = random.Pick(kStreets) + " " + std::to_string(1 + random.Below(60));
  request.phone = Phone(random);
  if (random.Chance(80)) request.sub = random.Pick(kSubs);
  request.area = random.PickEntry(content.areas).name;
  request.problem = random.PickEntry(content.problems).name;
  request.planned = random.Chance(20);
  // Depends on the order of the services list: unplanned requests get index 0 or 1 (Emergency,
  // Repair), planned ones 2 to 5 (Maintenance to Cleaning), and the request takes its service's
  // colour.
  const TDemoListEntry& service =
      request.planned ? content.services[static_cast<std::size_t>(2 + random.Below(4))]
                      : content.services[static_cast<std::size_t>(random.Below(2))];
  request.service = service.name;
  request.colour = service.colour;
  // A planned request gets priority index 3 or 4 ("4 Low", "5 When convenient"); any other request
  // can get any of the five.
  request.priority = request.planned ? content.priorities[3 + random.Below(2)].name
                                     : random.PickEntry(content.priorities).name;
  request.free_text = FreeText(random);
  return request;
}

// Appends zero to four follow-ups for one request, each strictly later than the one before, and
// stops at the first one that would fall after last_day.
void FollowUps(TRandom& random, const TDemoRequest& request, std::int32_t id, std::int32_t last_day,
               std::vector<TDemoEvent>& events) {
  std::int32_t date = request.date;
  std::int32_t minute = request.time / kMinute;
  const int count = random.Below(5);
  for (int i = 0; i < count; ++i) {
    // A quarter of the time the gap is forced to zero days, and otherwise it is 0 to 5 days, so a
    // same-day follow-up comes up 3 times in 8 (1/4 + 3/4 × 1/6).
    const int days = random.Below(4) == 0 ? 0 : random.Below(6);
    if (days == 0) {
      // On the same day the follow-up comes 15 to 194 minutes after the previous event; on a later
      // day it gets a fresh time within working hours.
      minute += 15 + random.Below(180);
    } else {
      date += days;
      minute = kDayStart + random.Below(kDayEnd - kDayStart);
    }
    // A same-day step past the working day moves to the next morning between 07:00 and 07:59; for
    // example, minute 1000 plus 100 is 1100, which is at least 1080, so the date rises by one.
    if (minute >= kDayEnd) {
      ++date;
      minute = kDayStart + random.Below(60);
    }
    // Dates never fall within the loop, so once a follow-up lies past last_day every later one
    // would too; returning also skips their random draws.
    if (date > last_day) return;
    // The last follow-up may close the request; the others never do.
    const std::size_t types = i + 1 == count ? kFollowUps.size() : kFollowUps.size() - 1;
    const TFollowUp& kind =
        kFollowUps[static_cast<std::size_t>(random.Below(static_cast<int>(types)))];
    TDemoEvent event;
    event.request = id;
    // The text is the type name, a colon and one of that type's three notes, such as "Phone call:
    // Left a message; will call again."
    event.text = std::string(kind.type) + ": " + random.Pick(kind.notes);
    event.person = random.Pick(kOperators);
    event.date = date;
    event.time = minute * kMinute;
    events.push_back(std::move(event));
  }
}

}  // namespace

// Generates all requests before any event, then sorts and numbers the requests, then draws the
// events, so the same seed and last_day give the same content.
TDemoContent MakeDemoContent(std::uint32_t seed, std::int32_t last_day) {
  TRandom random(seed);
  TDemoContent content;
  ReferenceLists(content);
  for (int i = 0; i < kDemoRequestCount; ++i) {
    // Dates cover the kDemoDays days that end at last_day, which is last_day - 179 through
    // last_day.
    const std::int32_t date = last_day - kDemoDays + 1 + random.Below(kDemoDays);
    content.requests.push_back(MakeRequest(random, content, date));
  }
  // A stable sort keeps generation order among requests with equal date and time, so the result is
  // fully determined; IDs are assigned after sorting, so each ID is the request's 1-based
  // position.
  std::stable_sort(content.requests.begin(), content.requests.end(),
                   [](const TDemoRequest& a, const TDemoRequest& b) {
                     return a.date != b.date ? a.date < b.date : a.time < b.time;
                   });
  for (std::size_t i = 0; i < content.requests.size(); ++i) {
    const TDemoRequest& request = content.requests[i];
    const auto id = static_cast<std::int32_t>(i + 1);
    // The first event copies the request's person, date and time, and its follow-ups are appended
    // right after it, so events stay grouped by request until the final sort.
    content.events.push_back({id,
                              std::string(request.planned ? kPlannedRecorded : kServiceRecorded),
                              request.person, request.date, request.time});
    FollowUps(random, request, id, last_day, content.events);
  }
  // Interleaves the events of all requests by date and time; among events at the same moment,
  // stability keeps the one with the lower request ID first.
  std::stable_sort(content.events.begin(), content.events.end(),
                   [](const TDemoEvent& a, const TDemoEvent& b) {
                     return a.date != b.date ? a.date < b.date : a.time < b.time;
                   });
  return content;
}

}  // namespace tarn::tool
