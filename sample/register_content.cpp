/*
 * Builds sample rows from a seeded std::mt19937_64, so one seed gives one sequence of draws and
 * one set of rows. MakeRequests draws every recording moment first, sorts them, and then fills
 * each row, so row positions (and so request IDs) rise with time. MakeEvents takes the finished
 * rows, adds a first event at each request's moment plus random follow-ups, and then sorts all
 * events by date and time. Pick and Sentences draw from whichever engine they are handed, so
 * adding or reordering any draw changes every row made after it.
 */
#include "sample/register_content.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <span>
#include <string_view>

#include "sample/vocabulary.h"

namespace tarn::sample {
namespace {

// `values` must not be empty, because the index is drawn from 0 to size() - 1.
template <class T>
const T& Pick(std::span<const T> values, std::mt19937_64& rng) {
  return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
}

// Words until about `length` characters, as sentences.
std::string Sentences(std::size_t length, std::mt19937_64& rng) {
  std::string text;
  bool sentence_start = true;
  // Stops at the first word that reaches `length`, so the text can overshoot by one word and a
  // full stop. Callers pass at least 20, so back() below always sees a non-empty string.
  while (text.size() < length) {
    std::string word(Pick(Words(), rng));
    // Capitalises by ASCII arithmetic, which holds only because every entry of Words() starts with
    // a lowercase letter.
    if (sentence_start) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    if (!text.empty()) text += ' ';
    text += word;
    sentence_start = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
    if (sentence_start) text += '.';
  }
  if (text.back() != '.') text += '.';
  return text;
}

// Free text of a request: a third have none; most are a line or two, some
// a paragraph, a few a long description.
std::string FreeText(std::mt19937_64& rng) {
  // Of the 100 values, 0-29 give no memo, 30-79 give 20-200 characters, 80-94 give 200-1000 and
  // 95-99 give 1000-4000.
  const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
  if (kind < 30) return {};
  if (kind < 80) return Sentences(std::uniform_int_distribution<std::size_t>(20, 200)(rng), rng);
  if (kind < 95) return Sentences(std::uniform_int_distribution<std::size_t>(200, 1000)(rng), rng);
  return Sentences(std::uniform_int_distribution<std::size_t>(1000, 4000)(rng), rng);
}

std::string Phone(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> digit(0, 9);
  // Gives, for example, "042-123 45 67": a 0, two digits and a dash, then seven digits grouped
  // 3-2-2.
  std::string phone = "0" + std::to_string(std::uniform_int_distribution<int>(10, 99)(rng)) + "-";
  for (int i = 0; i < 7; ++i) {
    if (i == 3 || i == 5) phone += ' ';
    phone += static_cast<char>('0' + digit(rng));
  }
  return phone;
}

constexpr std::int32_t kMinute = 60 * 1000;

}  // namespace

std::int32_t TodayDayNumber() {
  constexpr std::int32_t kUnixEpochDay = 719163;  // 1 January 1970
  // Counts whole days since 1970 as std::time counts them, then shifts them into the numbering
  // where 1 January 0001 is day 1.
  return kUnixEpochDay + static_cast<std::int32_t>(std::time(nullptr) / 86400);
}

std::vector<TRequestRow> MakeRequests(std::size_t count, std::int32_t last_day, int days,
                                      std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::discrete_distribution<int> priority(PriorityWeights().begin(), PriorityWeights().end());
  // Recording moments, rising: working hours mostly, a few at night.
  std::vector<std::int64_t> moments(count);
  const std::int64_t first_day = last_day - days + 1;
  for (auto& moment : moments) {
    const std::int64_t day = first_day + std::uniform_int_distribution<int>(0, days - 1)(rng);
    const bool office = std::uniform_int_distribution<int>(0, 9)(rng) < 9;
    const int minute = office ? std::uniform_int_distribution<int>(7 * 60, 17 * 60)(rng)
                              : std::uniform_int_distribution<int>(0, 24 * 60 - 1)(rng);
    // Keeps date and time in one number of minutes, so the single sort below orders by both at
    // once. Sorting before any row is filled ties request IDs to recording order.
    moment = day * 24 * 60 + minute;
  }
  std::sort(moments.begin(), moments.end());
  std::vector<TRequestRow> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    TRequestRow& row = rows[i];
    // A moment of 1000 * 1440 + 600 gives date 1000 and time 600 * 60000 = 36000000 ms, which is
    // 10:00.
    row.date = static_cast<std::int32_t>(moments[i] / (24 * 60));
    row.time = static_cast<std::int32_t>(moments[i] % (24 * 60)) * kMinute;
    row.person = Pick(Operators(), rng);
    row.name = std::string(Pick(FirstNames(), rng)) + " " + std::string(Pick(LastNames(), rng));
    row.address = std::string(Pick(Streets(), rng)) + " " +
                  std::to_string(std::uniform_int_distribution<int>(1, 120)(rng)) + ", " +
                  std::string(Pick(Towns(), rng));
    row.phone = Phone(rng);
    if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) row.sub = Pick(SubPlaces(), rng);
    row.area = Pick(Areas(), rng).name;
    row.problem = Pick(Problems(), rng).name;
    // The drawn index follows PriorityWeights, which lines up with Priorities(), so "3 Normal"
    // comes up with weight 60 of 100.
    row.priority = Priorities()[static_cast<std::size_t>(priority(rng))].name;
    const TColouredName& service = Pick(Services(), rng);
    row.service = service.name;
    row.colour = service.colour;
    row.free_text = FreeText(rng);
    row.planned = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
  }
  return rows;
}

std::vector<TEventRow> MakeEvents(const std::vector<TRequestRow>& requests, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<TEventRow> events;
  events.reserve(requests.size() * 5 / 2);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const TRequestRow& request = requests[i];
    TEventRow first;
    first.request_id = static_cast<std::int32_t>(i + 1);
    first.text =
        request.planned ? "---Planned event recorded---" : "---Service request recorded---";
    first.person = request.person;
    first.date = request.date;
    first.time = request.time;
    events.push_back(first);
    // One request in five gets no follow-up; the rest get 1 to 3.
    const int more = std::uniform_int_distribution<int>(0, 4)(rng) == 0
                         ? 0
                         : std::uniform_int_distribution<int>(1, 3)(rng);
    std::int64_t moment =
        static_cast<std::int64_t>(request.date) * 24 * 60 + request.time / kMinute;
    for (int e = 0; e < more; ++e) {
      // Each follow-up comes 10 minutes to 3 days after the event before it, so follow-ups can
      // pass the last day; MakeDemoContent drops those.
      moment += std::uniform_int_distribution<int>(10, 3 * 24 * 60)(rng);
      TEventRow event;
      event.request_id = first.request_id;
      event.text = std::string(Pick(EventTypes(), rng).name);
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        event.text +=
            "\n" + Sentences(std::uniform_int_distribution<std::size_t>(20, 120)(rng), rng);
      }
      event.person = Pick(Operators(), rng);
      event.date = static_cast<std::int32_t>(moment / (24 * 60));
      event.time = static_cast<std::int32_t>(moment % (24 * 60)) * kMinute;
      events.push_back(std::move(event));
    }
  }
  // The sort is stable, so events that tie on date and time keep their generation order, with the
  // lower request ID first. One request's own follow-ups are at least 10 minutes apart and never
  // tie.
  std::stable_sort(events.begin(), events.end(), [](const TEventRow& a, const TEventRow& b) {
    return a.date != b.date ? a.date < b.date : a.time < b.time;
  });
  return events;
}

}  // namespace tarn::sample
