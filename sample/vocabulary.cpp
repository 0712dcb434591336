/*
 * Holds the fixed lists behind all sample content as constexpr arrays and hands each one out as a
 * span through a one-line accessor. The spans view static storage, so they stay valid for the
 * whole run and copy nothing. Generators pick entries by index, so a list's length and order
 * decide which entry a given random draw yields. NativeSpelling walks a text once; at each
 * position it tries the kNative pairs in their listed order and takes the first that matches, so
 * that order decides which of two overlapping spellings applies.
 */
#include "sample/vocabulary.h"

#include <array>
#include <utility>

namespace tarn::sample {
namespace {

// The order of every list is part of the generated content: the generators
// pick by position, so reordering or extending a list changes every row.

constexpr std::array<std::string_view, 40> kFirstNames{
    "Anna",     "Erik",    "Maria",  "Lars",   "Karin",   "Johan",  "Eva",    "Anders",
    "Sara",     "Per",     "Lena",   "Nils",   "Emma",    "Olof",   "Ingrid", "Mikael",
    "Sofia",    "Henrik",  "Helena", "Jonas",  "Kerstin", "Peter",  "Linnea", "Magnus",
    "Elin",     "Fredrik", "Ida",    "Gustav", "Malin",   "Stefan", "Hanna",  "Oskar",
    "Birgitta", "Daniel",  "Frida",  "Tomas",  "Agnes",   "Viktor", "Ulla",   "Axel"};
// These are ASCII forms. Lindstrom, Engstrom, Strom, Sjoberg, Hakansson and Bjork have pairs in
// kNative and change in the demo register; the rest stay as written.
constexpr std::array<std::string_view, 48> kLastNames{
    "Andersson", "Johansson", "Karlsson",   "Nilsson",    "Eriksson",  "Larsson",   "Olsson",
    "Persson",   "Svensson",  "Gustafsson", "Pettersson", "Jonsson",   "Jansson",   "Hansson",
    "Bengtsson", "Lindberg",  "Jakobsson",  "Magnusson",  "Lindstrom", "Lindqvist", "Berglund",
    "Axelsson",  "Lundberg",  "Holm",       "Sandberg",   "Forsberg",  "Sjoberg",   "Wallin",
    "Engstrom",  "Eklund",    "Danielsson", "Lundin",     "Hakansson", "Bjork",     "Isaksson",
    "Fransson",  "Berg",      "Nyberg",     "Mattsson",   "Holmberg",  "Nordin",    "Strom",
    "Hedlund",   "Falk",      "Sundberg",   "Ek",         "Lund",      "Blom"};
// Street names get their letters through kNative. The "vagen" pair alone turns "Ringvagen" into
// "Ringvägen", and "Norra Allen" becomes "Norra Allén" through the "Allen" pair.
constexpr std::array<std::string_view, 36> kStreets{
    "Storgatan",      "Kungsgatan",   "Drottninggatan", "Skolgatan",       "Kyrkogatan",
    "Ringvagen",      "Parkvagen",    "Strandvagen",    "Industrivagen",   "Bruksgatan",
    "Hamngatan",      "Torggatan",    "Ostra vagen",    "Vastra vagen",    "Norra Allen",
    "Sodra Allen",    "Bjorkvagen",   "Ekvagen",        "Granvagen",       "Tallvagen",
    "Lonnvagen",      "Aspvagen",     "Sjovagen",       "Backvagen",       "Villavagen",
    "Angsvagen",      "Skogsvagen",   "Kvarngatan",     "Smedjegatan",     "Mastargatan",
    "Verkstadsgatan", "Fabriksgatan", "Lagergatan",     "Hantverkargatan", "Slottsgatan",
    "Gamla vagen"};
// Tarnvik, Ostby, Vastermo, Sodertorp, Bergsjo, Alvkarleby and Sjoholm have kNative pairs; the
// other five stay as written.
constexpr std::array<std::string_view, 12> kTowns{"Tarnvik",    "Ostby",  "Vastermo", "Norrhamn",
                                                  "Sodertorp",  "Lillby", "Bergsjo",  "Ekeby",
                                                  "Alvkarleby", "Granby", "Sjoholm",  "Forsa"};
constexpr std::array<std::string_view, 10> kSubPlaces{
    "Basement", "Ground floor", "Floor 1",   "Floor 2",   "Floor 3",
    "Attic",    "Kitchen",      "Stairwell", "Courtyard", "Garage"};
// The same list supplies the person of both requests and their events.
constexpr std::array<std::string_view, 12> kOperators{"astrid", "bengt", "cecilia", "david",
                                                      "elsa",   "filip", "greta",   "harald",
                                                      "irma",   "jan",   "klara",   "ludvig"};
// Every word starts with a lowercase ASCII letter, which Sentences relies on when it capitalises
// by subtracting 'a' and adding 'A'. A word that started otherwise would turn into a different
// byte.
constexpr std::array<std::string_view, 64> kWords{
    "the",      "tenant",  "reports",   "that",    "water",   "is",       "leaking",  "from",
    "under",    "sink",    "in",        "kitchen", "and",     "has",      "been",     "since",
    "morning",  "please",  "call",      "before",  "visit",   "key",      "at",       "office",
    "door",     "code",    "caretaker", "checked", "found",   "damaged",  "pipe",     "needs",
    "new",      "part",    "ordered",   "week",    "heating", "radiator", "cold",     "rooms",
    "upstairs", "noise",   "night",     "lamp",    "broken",  "replaced", "entrance", "stairs",
    "alarm",    "went",    "off",       "twice",   "no",      "fire",     "found",    "sensor",
    "dusty",    "cleaned", "again",     "if",      "returns", "contact",  "manager",  "urgent"};

// Colours as the register stores them: red + 256 * green + 65536 * blue.
constexpr std::array<TColouredName, 24> kAreas{{
    {"North", "10485760"},     {"South", "160"},         {"East", "32768"},
    {"West", "16512"},         {"Centre", "10510336"},   {"Harbour", "8388736"},
    {"Industrial", "clBlack"}, {"Old town", "8421376"},  {"Riverside", "192"},
    {"Hillside", "16480"},     {"Airport", "10485760"},  {"Station", "160"},
    {"Hospital", "32768"},     {"University", "16512"},  {"Schools", "10510336"},
    {"Library", "8388736"},    {"Town hall", "clBlack"}, {"Sports hall", "8421376"},
    {"Depot", "192"},          {"Water works", "16480"}, {"Power plant", "10485760"},
    {"Parks", "160"},          {"Cemetery", "32768"},    {"Outskirts", "16512"},
}};
// The colours run through the same ten-value cycle as kAreas and kEventTypes, starting at a
// different point.
constexpr std::array<TColouredName, 30> kProblems{{
    {"Water leak", "16512"},      {"No heating", "10510336"},   {"Power failure", "8388736"},
    {"Blocked drain", "clBlack"}, {"Broken window", "8421376"}, {"Door lock", "192"},
    {"Lift stopped", "16480"},    {"Fire alarm", "10485760"},   {"Ventilation", "160"},
    {"Lighting", "32768"},        {"Roof leak", "16512"},       {"Graffiti", "10510336"},
    {"Pest control", "8388736"},  {"Snow clearing", "clBlack"}, {"Road damage", "8421376"},
    {"Street light", "192"},      {"Noise", "16480"},           {"Waste collection", "10485760"},
    {"Network outage", "160"},    {"Phone line", "32768"},      {"Cleaning", "16512"},
    {"Furniture", "10510336"},    {"Painting", "8388736"},      {"Flooring", "clBlack"},
    {"Gas smell", "8421376"},     {"Hot water", "192"},         {"Garage door", "16480"},
    {"Intercom", "10485760"},     {"Playground", "160"},        {"Fence", "32768"},
}};
// Ordered most urgent first, and each name starts with its rank digit, so sorting by name keeps
// this order.
constexpr std::array<TColouredName, 4> kPriorities{
    {{"1 Urgent", "255"}, {"2 High", "33023"}, {"3 Normal", "clBlack"}, {"4 Low", "32768"}}};
// There is one weight per entry of kPriorities, in the same order. std::discrete_distribution
// divides by the sum (here 100), so "1 Urgent" comes up about 5 times in 100.
constexpr std::array<int, 4> kPriorityWeights{5, 20, 60, 15};
// Each request copies its service's colour into its own colour field.
constexpr std::array<TColouredName, 8> kServices{{{"Plumbing", "16711680"},
                                                  {"Electrical", "65535"},
                                                  {"Carpentry", "32768"},
                                                  {"Heating", "255"},
                                                  {"Cleaning", "8421504"},
                                                  {"Grounds", "32896"},
                                                  {"IT support", "8388736"},
                                                  {"General", "clBlack"}}};
// An entry's name becomes the first line of a follow-up event's text.
constexpr std::array<TColouredName, 10> kEventTypes{{
    {"Called the reporter", "8388736"},
    {"Technician sent", "clBlack"},
    {"Waiting for parts", "8421376"},
    {"Parts arrived", "192"},
    {"Work started", "16480"},
    {"Work finished", "10485760"},
    {"Follow-up visit", "160"},
    {"Invoice sent", "32768"},
    {"Reporter satisfied", "16512"},
    {"Escalated to manager", "10510336"},
}};

// ASCII spellings and their Swedish forms; a longer spelling comes before
// any shorter one it contains ("Lindstrom" before "Strom").
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kNative{{
    {"Lindstrom", "Lindström"}, {"Engstrom", "Engström"},       {"Strom", "Ström"},
    {"Sjoberg", "Sjöberg"},     {"Hakansson", "Håkansson"},     {"Bjorkvagen", "Björkvägen"},
    {"Bjork", "Björk"},         {"Lonnvagen", "Lönnvägen"},     {"Sjovagen", "Sjövägen"},
    {"Angsvagen", "Ängsvägen"}, {"Mastargatan", "Mästargatan"}, {"vagen", "vägen"},
    {"Ostra", "Östra"},         {"Vastra", "Västra"},           {"Sodra", "Södra"},
    {"Allen", "Allén"},         {"Tarnvik", "Tärnvik"},         {"Vastermo", "Västermo"},
    {"Sodertorp", "Södertorp"}, {"Alvkarleby", "Älvkarleby"},   {"Ostby", "Östby"},
    {"Bergsjo", "Bergsjö"},     {"Sjoholm", "Sjöholm"},
}};

}  // namespace

// Each std::array converts to a span over its static storage, with no copy, and the view outlives
// any caller.
std::span<const std::string_view> FirstNames() { return kFirstNames; }
std::span<const std::string_view> LastNames() { return kLastNames; }
std::span<const std::string_view> Streets() { return kStreets; }
std::span<const std::string_view> Towns() { return kTowns; }
std::span<const std::string_view> SubPlaces() { return kSubPlaces; }
std::span<const std::string_view> Operators() { return kOperators; }
std::span<const std::string_view> Words() { return kWords; }
std::span<const TColouredName> Areas() { return kAreas; }
std::span<const TColouredName> Problems() { return kProblems; }
std::span<const TColouredName> Priorities() { return kPriorities; }
// Must keep as many entries as Priorities(), because MakeRequests indexes Priorities() with the
// index drawn from these weights.
std::span<const int> PriorityWeights() { return kPriorityWeights; }
std::span<const TColouredName> Services() { return kServices; }
std::span<const TColouredName> EventTypes() { return kEventTypes; }

// Trace of "Sjoberg, Ringvagen 4": at position 0 the "Sjoberg" pair matches and "Sjöberg" is
// appended. Next, ", Ring" is copied byte by byte, and at "vagen" that pair gives "vägen". Last, "
// 4" is copied. Matching is case-sensitive, and text with no pair passes through unchanged, UTF-8
// bytes included.
std::string NativeSpelling(std::string_view text) {
  std::string result;
  // Headroom only: each accented letter takes two bytes in UTF-8 in place of one, and the string
  // grows past this if needed.
  result.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& [ascii, native] : kNative) {
      // substr clips at the end of `text`, so near the end a longer spelling compares against
      // fewer characters and simply fails to match.
      if (text.substr(i, ascii.size()) == ascii) {
        result += native;
        i += ascii.size();
        replaced = true;
        break;
      }
    }
    // No pair matched here, so one byte is copied and the next position is tried.
    if (!replaced) result += text[i++];
  }
  return result;
}

}  // namespace tarn::sample
