#pragma once
// What the catalogue side, the reader and the main window share while the
// client runs. One instance, owned by the application object; everyone else
// holds a reference. UI thread only.
#include <string>

#include "Tasks.h"

namespace tavirel {

struct AppState {
  // The catalogue request the member waits for; a newer one abandons it.
  TaskPtr CurrentTask;
  // The main window is closing: completions show nothing more.
  bool AppClosing = false;
  // A search is on its way (the catalogue's, or the reader's in-book one).
  bool SearchBusy = false;
  // The sentence hit a "bacaKalimat" borrow opens its book at.
  int SearchHitPage = 0;
  std::string SearchHitKeyword;
  // The member took the update the start offered: the main window hands over
  // to the updater with this address instead of opening the catalogue.
  bool UpdateAccepted = false;
  std::string UpdateUrl;
};

}  // namespace tavirel
