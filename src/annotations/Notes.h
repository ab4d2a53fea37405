#pragma once
// TFormNotes: the note viewer, opened by a double click on a note; shows it
// and can delete it. Created once, shown and hidden.
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>

#include "Json.h"
#include "Ports.h"

class QLabel;
class QTextEdit;
class QToolButton;

namespace tavirel {
class TPdfControl;
}

namespace tavirel::annot {

class TFormNotes : public QWidget {
  Q_OBJECT
 public:
  // Note text sizes above this (points) are not applied: the viewer keeps its font.
  static constexpr int MaxNoteFontSize = 400;

  explicit TFormNotes(IDialogs& dialogs, QWidget* parent = nullptr);

  // The annotation document of a reader tab by its name; null when none.
  std::function<Json*(const std::string& tab)> DocumentOfTab;
  // After a note was deleted from a tab's document.
  std::function<void(const std::string& tab)> DocumentChanged;

  // Fills the viewer from the note at `index` of the tab's document and shows it.
  void ShowNote(const std::string& tab, std::size_t index, TPdfControl* view, const Json& note);

  void Button1Click();  // close
  void Button2Click();  // delete after confirmation

  std::string OpenNoteTab;
  std::size_t OpenNoteIndex = 0;
  QPointer<TPdfControl> OpenNoteView;
  std::string OpenNoteId;
  // The note as it was shown: the delete removes this note even when the
  // document changed meanwhile and its position is no longer right.
  Json OpenNoteItem;

  QWidget* Panel1;
  QLabel* Label1;
  QToolButton* Button1;
  QToolButton* Button2;
  QTextEdit* RichEdit1;

 private:
  IDialogs& dialogs_;
};

}  // namespace tavirel::annot
