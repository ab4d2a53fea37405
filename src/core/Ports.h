#pragma once
// The small interfaces through which the logic acts on the windows. The Qt
// windows implement them; tests use recording fakes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavirel {

// The seven browser panes of the main window.
enum class Pane : int { Chromium1 = 1, Chromium2, Chromium3, Chromium4, Chromium5, Chromium6, Chromium7 };
inline constexpr int PaneCount = 7;
std::string paneName(Pane p);  // "Chromium1" ...

class IPanes {
 public:
  virtual ~IPanes() = default;
  // ShowBrowserPane: the browser panel and this pane in front.
  virtual void showPane(Pane pane) = 0;
  // Loads a file of the working folder (a local path) into the pane.
  virtual void loadFile(Pane pane, const std::string& localPath) = 0;
  virtual void reload(Pane pane) = 0;
  // Runs script in the page the pane shows now; no result comes back.
  virtual void runScript(Pane pane, const std::string& script) = 0;
  virtual void setHeaderVisible(bool visible) = 0;
  // Whether the pane has been made (panes are made on first use): a script
  // that only refreshes what a pane shows need not make one.
  virtual bool hasPane(Pane pane) const { (void)pane; return true; }
};

enum class DialogKind { Warning, Error, Information, Confirmation };
enum class DialogButtons { Ok, OkCancel, YesNo };
enum class DialogAnswer { Ok, Cancel, Yes, No };

// A font as the font dialog returns it; colour is a Windows colour 0x00BBGGRR.
struct FontSpec {
  std::string name = "Segoe UI";
  int size = 9;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint32_t color = 0;
  bool operator==(const FontSpec&) const = default;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Modal message box. An empty caption means the platform's caption for the kind.
  virtual DialogAnswer message(DialogKind kind, const std::string& text, DialogButtons buttons,
                               const std::string& caption) = 0;
  // A message that does not wait for the member: the caller goes on at once.
  // A port that cannot show one without waiting shows it as message() does.
  virtual void notify(DialogKind kind, const std::string& text) { message(kind, text, DialogButtons::Ok, {}); }
  // A question that does not wait: `answered` runs later on the UI thread with
  // the member's answer (the safe one when the box is closed without one).
  // Completions ask this way, so that no completion runs another event loop.
  virtual void ask(DialogKind kind, const std::string& text, DialogButtons buttons,
                   std::function<void(DialogAnswer)> answered) {
    answered(message(kind, text, buttons, {}));
  }
  virtual std::optional<std::string> openFile(const std::string& title, const std::string& filter) = 0;
  // The same, starting in `folder`; a port that cannot start anywhere else ignores it.
  virtual std::optional<std::string> openFileIn(const std::string& title, const std::string& folder,
                                                const std::string& filter) {
    (void)folder;
    return openFile(title, filter);
  }
  virtual std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName,
                                              const std::string& filter) = 0;
  virtual std::optional<std::uint32_t> pickColor(std::uint32_t initial) = 0;
  virtual std::optional<FontSpec> pickFont(const FontSpec& initial) = 0;

  DialogAnswer message(DialogKind kind, const std::string& text, DialogButtons buttons = DialogButtons::Ok) {
    return message(kind, text, buttons, std::string());
  }
  void warning(const std::string& text) { message(DialogKind::Warning, text); }
  void error(const std::string& text) { message(DialogKind::Error, text); }
  void information(const std::string& text) { message(DialogKind::Information, text); }
};

}  // namespace tavirel
