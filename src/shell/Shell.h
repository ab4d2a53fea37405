#pragma once
// Start-up pieces that wire the folders together.
#include <functional>
#include <memory>

#include "Json.h"
#include "ServiceClient.h"
#include "Ports.h"
#include "Tasks.h"

namespace tavirel {

class TFormMain;
class TPagoraLib;

// Loads the icon font and the sans font packed into the executable and makes
// the sans font the application's default.
void loadApplicationFonts();

// The version check's worker.
std::function<Json(const ServiceContext&)> versionCheckWorker();

// The windows created after the main window and kept until exit, wired to it.
struct SecondaryWindows;
std::shared_ptr<SecondaryWindows> createSecondaryWindows(TFormMain& main, TPagoraLib& session, IDialogs& dialogs,
                                                         ITasks& tasks);

}  // namespace tavirel
