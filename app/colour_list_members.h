// The members of the colour-list editor design: what makes the priorities,
// areas, problems and event types windows differ. Pure data.
#pragma once

#include <array>

namespace tarn::app {

struct TColourListMember {
  const char* window;      // object name of the window (its class name)
  const char* caption;     // window title
  const char* header;      // bold header above the grid
  const char* table;       // reference table
  const char* name_field;  // the entry's name
  const char* grid;        // object names of the grid and the edit box
  const char* edit;
  const char* edit_caption;   // label beside the edit box
  const char* colour_button;  // text of btnColour
  int help_context;           // F1
  const char* help_topic;     // menu "Help"
  bool clear_index;           // choose no index before opening
};

inline constexpr TColourListMember kPriorMember{"TfmPrior",
                                                "Priority",
                                                "Create a picklist with priorities",
                                                "Priorities",
                                                "Priority",
                                                "gdPrior",
                                                "dbedPrior",
                                                "Priority",
                                                "Colour",
                                                5,
                                                "IDH_Priority",
                                                false};
inline constexpr TColourListMember kAreasMember{
    "TfmAreas", "Areas",    "Create a picklist with areas",
    "Areas",    "Area",     "gdAreas",
    "dbedArea", "Area",     "Set colour",
    3,          "IDH_Area", false};
inline constexpr TColourListMember kProblemMember{"TfmProblem",
                                                  "Problems",
                                                  "Create a picklist with common problems",
                                                  "Problem",
                                                  "Problem",
                                                  "gdProblem",
                                                  "dbedProblem",
                                                  "Problem",
                                                  "Colour",
                                                  4,
                                                  "IDH_Problem",
                                                  false};
inline constexpr TColourListMember kEventTypesMember{"TfmEventTypes",
                                                     "Event types",
                                                     "Create a picklist with common events",
                                                     "Eventtypes",
                                                     "Event type",
                                                     "gdEventTypes",
                                                     "dbedEventtypes",
                                                     "Event",
                                                     "Colour",
                                                     8,
                                                     "IDH_EventTypes",
                                                     true};

inline constexpr std::array<const TColourListMember*, 4> kColourListMembers{
    &kPriorMember, &kAreasMember, &kProblemMember, &kEventTypesMember};

}  // namespace tarn::app
