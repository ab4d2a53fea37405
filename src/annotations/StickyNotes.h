#pragma once
// TFormSticky ("My Notes"): the editor in which the member writes a note after
// placing it with the note tool. Created once, shown and hidden.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "AnnotTools.h"
#include "Json.h"
#include "Ports.h"

class QTextEdit;
class QToolButton;

namespace tavirel {
class TPdfControl;
}

namespace tavirel::annot {

class TFormSticky : public QWidget {
  Q_OBJECT
 public:
  explicit TFormSticky(IDialogs& dialogs, QWidget* parent = nullptr);

  // The annotation document of a reader tab by its name; null when the tab
  // holds no book (any more).
  std::function<Json*(const std::string& tab)> DocumentOfTab;
  // After a note was added to a tab's document.
  std::function<void(const std::string& tab)> DocumentChanged;
  // Today's date as written into a note; the computer's short date format.
  std::function<std::string()> Today;

  // The note tool's release: where the note goes, then an empty editor.
  void PlaceNote(TPdfControl* view, const std::string& tab, const DeviceRect& dragRect);

  void btnSaveNotesClick();
  void btnSettingsClick();
  // What was typed becomes the note (closing the window, Esc, or starting
  // another note keeps it); an empty note is dropped. Quiet when its book
  // went back meanwhile.
  void keepTyped();

  // The font of the editor, kept for later notes.
  const FontSpec& NoteFont() const { return font_; }

  QPointer<TPdfControl> NoteTargetView;
  std::string NoteTargetTab;
  DeviceRect DragRect;

  QTextEdit* RichEdit1;
  QToolButton* btnSaveNotes;
  QToolButton* btnSettings;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void applyFont();
  bool saveNote(bool quiet);
  IDialogs& dialogs_;
  FontSpec font_{"Tahoma", 8};
};

}  // namespace tavirel::annot
