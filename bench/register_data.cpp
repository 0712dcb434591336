/*
 * Generates sample register content from a seeded mt19937_64 that picks from fixed word lists, so
 * the same seed and arguments give the same rows with the same standard library. MakeRequests
 * first draws every recording moment, sorts them, and then fills the other fields in that rising
 * order. MakeEvents gives each request a recording event plus zero to three later follow-ups, each
 * tied to the request by its 1-based position, and then orders all events by date and time. Dates
 * are day numbers on the same scale as TodayDayNumber, and times are milliseconds since midnight.
 */
#include <algorithm>
#include <array>
#include <ctime>
#include <random>
#include <string_view>

#include "sample/register_content.h"

namespace tarn::bench {
namespace {

constexpr std::array<std::string_view, 40> kFirstNames{
    "Anna",     "Erik",    "Maria",  "Lars",   "Karin",   "Johan",  "Eva",    "Anders",
    "Sara",     "Per",     "Lena",   "Nils",   "Emma",    "Olof",   "Ingrid", "Mikael",
    "Sofia",    "Henrik",  "Helena", "Jonas",  "Kerstin", "Peter",  "Linnea", "Magnus",
    "Elin",     "Fredrik", "Ida",    "Gustav", "Malin",   "Stefan", "Hanna",  "Oskar",
    "Birgitta", "Daniel",  "Frida",  "Tomas",  "Agnes",   "Viktor", "Ulla",   "Axel"};
constexpr std::array<std::string_view, 48> kLastNames{
    "Andersson", "Johansson", "Karlsson",   "Nilsson",    "Eriksson",  "Larsson",   "Olsson",
    "Persson",   "Svensson",  "Gustafsson", "Pettersson", "Jonsson",   "Jansson",   "Hansson",
    "Bengtsson", "Lindberg",  "Jakobsson",  "Magnusson",  "Lindstrom", "Lindqvist", "Berglund",
    "Axelsson",  "Lundberg",  "Holm",       "Sandberg",   "Forsberg",  "Sjoberg",   "Wallin",
    "Engstrom",  "Eklund",    "Danielsson", "Lundin",     "Hakansson", "Bjork",     "Isaksson",
    "Fransson",  "Berg",      "Nyberg",     "Mattsson",   "Holmberg",  "Nordin",    "Strom",
    "Hedlund",   "Falk",      "Sundberg",   "Ek",         "Lund",      "Blom"};
constexpr std::array<std::string_view, 36> kStreets{
    "Storgatan",      "Kungsgatan",   "Drottninggatan", "Skolgatan",       "Kyrkogatan",
    "Ringvagen",      "Parkvagen",    "Strandvagen",    "Industrivagen",   "Bruksgatan",
    "Hamngatan",      "Torggatan",    "Ostra vagen",    "Vastra vagen",    "Norra Allen",
    "Sodra Allen",    "Bjorkvagen",   "Ekvagen",        "Granvagen",       "Tallvagen",
    "Lonnvagen",      "Aspvagen",     "Sjovagen",       "Backvagen",       "Villavagen",
    "Angsvagen",      "Skogsvagen",   "Kvarngatan",     "Smedjegatan",     "Mastargatan",
    "Verkstadsgatan", "Fabriksgatan", "Lagergatan",     "Hantverkargatan", "Slottsgatan",
    "Gamla vagen"};
constexpr std::array<std::string_view, 12> kTowns{"Tarnvik",    "Ostby",  "Vastermo", "Norrhamn",
                                                  "Sodertorp",  "Lillby", "Bergsjo",  "Ekeby",
                                                  "Alvkarleby", "Granby", "Sjoholm",  "Forsa"};
constexpr std::array<std::string_view, 24> kAreas{
    "North",      "South",       "East",        "West",     "Centre",    "Harbour",
    "Industrial", "Old town",    "Riverside",   "Hillside", "Airport",   "Station",
    "Hospital",   "University",  "Schools",     "Library",  "Town hall", "Sports hall",
    "Depot",      "Water works", "Power plant", "Parks",    "Cemetery",  "Outskirts"};
constexpr std::array<std::string_view, 30> kProblems{
    "Water leak",   "No heating",   "Power failure",    "Blocked drain",  "Broken window",
    "Door lock",    "Lift stopped", "Fire alarm",       "Ventilation",    "Lighting",
    "Roof leak",    "Graffiti",     "Pest control",     "Snow clearing",  "Road damage",
    "Street light", "Noise",        "Waste collection", "Network outage", "Phone line",
    "Cleaning",     "Furniture",    "Painting",         "Flooring",       "Gas smell",
    "Hot water",    "Garage door",  "Intercom",         "Playground",     "Fence"};
constexpr std::array<std::string_view, 4> kPriorities{"1 Urgent", "2 High", "3 Normal", "4 Low"};
// These weights match kPriorities in order and sum to 100. For example, "3 Normal" is drawn about
// 60 times in 100.
constexpr std::array<int, 4> kPriorityWeights{5, 20, 60, 15};
struct TService {
  std::string_view name;
  std::string_view colour;
};
// Each service carries a colour text that is copied into the row as given.
constexpr std::array<TService, 8> kServices{{{"Plumbing", "16711680"},
                                             {"Electrical", "65535"},
                                             {"Carpentry", "32768"},
                                             {"Heating", "255"},
                                             {"Cleaning", "8421504"},
                                             {"Grounds", "32896"},
                                             {"IT support", "8388736"},
                                             {"General", "clBlack"}}};
constexpr std::array<std::string_view, 12> kOperators{"astrid", "bengt", "cecilia", "david",
                                                      "elsa",   "filip", "greta",   "harald",
                                                      "irma",   "jan",   "klara",   "ludvig"};
constexpr std::array<std::string_view, 10> kSubPlaces{
    "Basement", "Ground floor", "Floor 1",   "Floor 2",   "Floor 3",
    "Attic",    "Kitchen",      "Stairwell", "Courtyard", "Garage"};
// Every word starts with a lowercase letter, which the capitalising arithmetic in Sentences relies
// on. "found" appears twice, so it is drawn twice as often as the other words.
constexpr std::array<std::string_view, 64> kWords{
    "the",      "tenant",  "reports",   "that",    "water",   "is",       "leaking",  "from",
    "under",    "sink",    "in",        "kitchen", "and",     "has",      "been",     "since",
    "morning",  "please",  "call",      "before",  "visit",   "key",      "at",       "office",
    "door",     "code",    "caretaker", "checked", "found",   "damaged",  "pipe",     "needs",
    "new",      "part",    "ordered",   "week",    "heating", "radiator", "cold",     "rooms",
    "upstairs", "noise",   "night",     "lamp",    "broken",  "replaced", "entrance", "stairs",
    "alarm",    "went",    "off",       "twice",   "no",      "fire",     "found",    "sensor",
    "dusty",    "cleaned", "again",     "if",      "returns", "contact",  "manager",  "urgent"};
constexpr std::array<std::string_view, 10> kEventTypes{
    "Called the reporter", "Technician sent",     "Waiting for parts", "Parts arrived",
    "Work started",        "Work finished",       "Follow-up visit",   "Invoice sent",
    "Reporter satisfied",  "Escalated to manager"};

template <class Array>
std::string_view Pick(const Array& values, std::mt19937_64& rng) {
  return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
}

// Words until about `length` characters, as sentences.
std::string Sentences(std::size_t length, std::mt19937_64& rng) {
  std::string text;
  bool sentence_start = true;
  // Stops only once the length is reached, so the text can exceed it by up to one word plus
  // punctuation. For example, a length of 20 may end at 26 characters.
  while (text.size() < length) {
    std::string word(Pick(kWords, rng));
    // Turns a lowercase ASCII letter into its capital by offset, for example 'w' to 'W'.
    if (sentence_start) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    if (!text.empty()) text += ' ';
    text += word;
    // Each word has a 1-in-10 chance of ending its sentence, so sentences average about ten words
    // and the next word gets a capital.
    sentence_start = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
    if (sentence_start) text += '.';
  }
  // Callers pass lengths of at least 20, so the loop has run and text is not empty here. The
  // closing period is added only when the last word did not already end a sentence.
  if (text.back() != '.') text += '.';
  return text;
}

// Free text of a request: a third have none; most are a line or two, some
// a paragraph, a few a long description.
std::string FreeText(std::mt19937_64& rng) {
  // The value of kind splits the text types: 0 to 29 gives no text (30%), 30 to 79 gives 20 to 200
  // characters (50%), 80 to 94 gives 200 to 1000 (15%), and 95 to 99 gives 1000 to 4000 (5%).
  const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
  if (kind < 30) return {};
  if (kind < 80) return Sentences(std::uniform_int_distribution<std::size_t>(20, 200)(rng), rng);
  if (kind < 95) return Sentences(std::uniform_int_distribution<std::size_t>(200, 1000)(rng), rng);
  return Sentences(std::uniform_int_distribution<std::size_t>(1000, 4000)(rng), rng);
}

std::string Phone(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> digit(0, 9);
  // Produces "0", two digits, a dash, then seven digits grouped 3-2-2, as in "042-123 45 67".
  std::string phone = "0" + std::to_string(std::uniform_int_distribution<int>(10, 99)(rng)) + "-";
  for (int i = 0; i < 7; ++i) {
    if (i == 3 || i == 5) phone += ' ';
    phone += static_cast<char>('0' + digit(rng));
  }
  return phone;
}

// Converts minutes to the millisecond times stored in rows.
constexpr std::int32_t kMinute = 60 * 1000;

}  // namespace

std::int32_t TodayDayNumber() {
  constexpr std::int32_t kUnixEpochDay = 719163;  // 1 January 1970
  // Integer division floors the seconds since the epoch to whole UTC days. The day number
  // therefore changes at UTC midnight, not local midnight.
  return kUnixEpochDay + static_cast<std::int32_t>(std::time(nullptr) / 86400);
}

std::vector<TRequestRow> MakeRequests(std::size_t count, std::int32_t last_day, int days,
                                      std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::discrete_distribution<int> priority(kPriorityWeights.begin(), kPriorityWeights.end());
  // Recording moments, rising: working hours mostly, a few at night.
  std::vector<std::int64_t> moments(count);
  // The range ends at last_day inclusive. For example, days = 30 covers last_day - 29 through
  // last_day.
  const std::int64_t first_day = last_day - days + 1;
  for (auto& moment : moments) {
    const std::int64_t day = first_day + std::uniform_int_distribution<int>(0, days - 1)(rng);
    // Nine moments in ten fall between 07:00 and 17:00 inclusive, and the rest fall at any minute
    // of the day.
    const bool office = std::uniform_int_distribution<int>(0, 9)(rng) < 9;
    const int minute = office ? std::uniform_int_distribution<int>(7 * 60, 17 * 60)(rng)
                              : std::uniform_int_distribution<int>(0, 24 * 60 - 1)(rng);
    // A moment counts minutes from day zero. It is 64-bit because a current day number times 1440
    // already exceeds one billion.
    moment = day * 24 * 60 + minute;
  }
  // All moments are drawn and sorted before any other field, so the rows come out in rising
  // recording order. The later random draws happen in that row order.
  std::sort(moments.begin(), moments.end());
  std::vector<TRequestRow> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    TRequestRow& row = rows[i];
    row.date = static_cast<std::int32_t>(moments[i] / (24 * 60));
    // For example, a remainder of 615 minutes gives 615 * 60000 = 36,900,000 ms, which is 10:15.
    row.time = static_cast<std::int32_t>(moments[i] % (24 * 60)) * kMinute;
    row.person = Pick(kOperators, rng);
    row.name = std::string(Pick(kFirstNames, rng)) + " " + std::string(Pick(kLastNames, rng));
    row.address = std::string(Pick(kStreets, rng)) + " " +
                  std::to_string(std::uniform_int_distribution<int>(1, 120)(rng)) + ", " +
                  std::string(Pick(kTowns, rng));
    row.phone = Phone(rng);
    // Three rows in four get a sub-place, and the rest keep an empty sub.
    if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) row.sub = Pick(kSubPlaces, rng);
    row.area = Pick(kAreas, rng);
    row.problem = Pick(kProblems, rng);
    row.priority = kPriorities[static_cast<std::size_t>(priority(rng))];
    const TService& service =
        kServices[std::uniform_int_distribution<std::size_t>(0, kServices.size() - 1)(rng)];
    row.service = service.name;
    row.colour = service.colour;
    row.free_text = FreeText(rng);
    // One request in ten is marked as planned.
    row.planned = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
  }
  return rows;
}

std::vector<TEventRow> MakeEvents(const std::vector<TRequestRow>& requests, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<TEventRow> events;
  // The reserve assumes about 2.5 events per request. The expected count is 1 + 0.8 * 2 = 2.6, so
  // the vector may still grow.
  events.reserve(requests.size() * 5 / 2);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const TRequestRow& request = requests[i];
    TEventRow first;
    // The request ID is the request's 1-based position in the input, for example 1 for
    // requests[0].
    first.request_id = static_cast<std::int32_t>(i + 1);
    // The recording event takes the request's own person, date and time.
    first.text =
        request.planned ? "---Planned event recorded---" : "---Service request recorded---";
    first.person = request.person;
    first.date = request.date;
    first.time = request.time;
    events.push_back(first);
    // One request in five gets no follow-ups, and the others get one to three.
    const int more = std::uniform_int_distribution<int>(0, 4)(rng) == 0
                         ? 0
                         : std::uniform_int_distribution<int>(1, 3)(rng);
    std::int64_t moment =
        static_cast<std::int64_t>(request.date) * 24 * 60 + request.time / kMinute;
    for (int e = 0; e < more; ++e) {
      // Each follow-up comes 10 minutes to 3 days after the previous one, so one request's events
      // rise in time.
      moment += std::uniform_int_distribution<int>(10, 3 * 24 * 60)(rng);
      TEventRow event;
      event.request_id = first.request_id;
      event.text = std::string(Pick(kEventTypes, rng));
      // One follow-up in three gets a second line of 20 to 120 characters after a newline.
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        event.text +=
            "\n" + Sentences(std::uniform_int_distribution<std::size_t>(20, 120)(rng), rng);
      }
      event.person = Pick(kOperators, rng);
      event.date = static_cast<std::int32_t>(moment / (24 * 60));
      event.time = static_cast<std::int32_t>(moment % (24 * 60)) * kMinute;
      events.push_back(std::move(event));
    }
  }
  // A stable sort keeps events with the same date and time in generation order, so ties stay in
  // request order.
  std::stable_sort(events.begin(), events.end(), [](const TEventRow& a, const TEventRow& b) {
    return a.date != b.date ? a.date < b.date : a.time < b.time;
  });
  return events;
}

}  // namespace tarn::bench
