/*
 * Runs the note editor that opens when the note tool is released. PlaceNote records the target
 * view, tab and drag rectangle, then shows an empty editor. The typed text becomes a note item,
 * built by MakeNote and appended to the tab's document, in one of two ways. btnSaveNotesClick
 * reports every failure. keepTyped runs on close, on Escape and when the next note is placed; it
 * drops empty text and stays quiet when the book is gone. The chosen font is kept in font_ and
 * used for every later note.
 */
#include "StickyNotes.h"

#include "QtLook.h"

#include <QCloseEvent>
#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QTextEdit>
#include <QToolButton>

#include <stdexcept>

#include "AnnotPaint.h"
#include "AnnotWidgets.h"
#include "PdfControl.h"

namespace tavirel::annot {

namespace {
constexpr std::uint32_t NotePaper = 12382963;  // 0xBCF2F3, pale yellow

// Lines of a note travel with CR LF, as every text of this client.
std::string withCrLf(const QString& text) {
  // For example, "a\r\nb\nc" first becomes "a\nb\nc" and then "a\r\nb\r\nc". Without the first
  // step, an existing CR LF would become CR CR LF.
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return t.toStdString();
}
}  // namespace

TFormSticky::TFormSticky(IDialogs& dialogs, QWidget* parent) : QWidget(parent, Qt::Dialog), dialogs_(dialogs) {
  setObjectName(QStringLiteral("FormSticky"));
  setWindowTitle(QStringLiteral("My Notes"));
  setFixedSize(346, 228);

  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setGeometry(8, 8, 330, 177);
  // The viewport draws the text area, so it gets the note colour as well as the editor.
  SetFill(RichEdit1->viewport(), NotePaper);
  SetFill(RichEdit1, NotePaper);

  btnSettings = MakeGlyphButton(this, U'\uF085', QStringLiteral("Font Settings"));
  btnSettings->setObjectName(QStringLiteral("btnSettings"));
  btnSettings->setGeometry(270, 192, 32, 30);
  btnSaveNotes = MakeGlyphButton(this, U'\uF0C7', QStringLiteral("Simpan Catatan"));
  btnSaveNotes->setObjectName(QStringLiteral("btnSaveNotes"));
  btnSaveNotes->setGeometry(306, 192, 32, 30);

  // The editor gives Tab to the next control, so the buttons are reachable.
  RichEdit1->setTabChangesFocus(true);
  // MakeGlyphButton takes focus away from its buttons. Focus is given back here so Tab can reach
  // them.
  btnSettings->setFocusPolicy(Qt::StrongFocus);
  btnSaveNotes->setFocusPolicy(Qt::StrongFocus);
  connect(btnSettings, &QToolButton::clicked, this, [this] { btnSettingsClick(); });
  connect(btnSaveNotes, &QToolButton::clicked, this, [this] { btnSaveNotesClick(); });

  btnSettings->setAccessibleName(QStringLiteral("Pilih Huruf Catatan"));
  btnSaveNotes->setAccessibleName(QStringLiteral("Simpan Catatan"));
  nameControlsForScreenReaders(this);
  // Closing runs closeEvent, so Escape through this path also keeps what was typed.
  closeOnEscape(this, [this] { close(); });
  Today = [] { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString(); };
  // Applies the default Tahoma 8 before the editor is first shown.
  applyFont();
}

void TFormSticky::applyFont() {
  QFont f(QString::fromStdString(font_.name));
  // A size of 0 or less falls back to 8 points.
  f.setPointSize(font_.size > 0 ? font_.size : 8);
  f.setBold(font_.bold);
  f.setItalic(font_.italic);
  f.setUnderline(font_.underline);
  f.setStrikeOut(font_.strikeOut);
  RichEdit1->setFont(f);
  RichEdit1->document()->setDefaultFont(f);
  QPalette pal = RichEdit1->palette();
  pal.setColor(QPalette::Text, fromWindowsColor(font_.color));
  RichEdit1->setPalette(pal);
}

void TFormSticky::PlaceNote(TPdfControl* view, const std::string& tab, const DeviceRect& dragRect) {
  // A note still being written is kept before the next one starts.
  if (isVisible()) keepTyped();
  NoteTargetView = view;
  NoteTargetTab = tab;
  DragRect = dragRect;
  RichEdit1->clear();
  if (!isVisible()) CentreOnScreen(this);
  show();
  raise();
  activateWindow();
  RichEdit1->setFocus();  // ready for typing, whether placed by pointer or by keys
}

void TFormSticky::btnSettingsClick() {
  // An empty answer, as when the font dialog is cancelled, keeps the current font.
  if (auto chosen = dialogs_.pickFont(font_)) {
    font_ = *chosen;
    applyFont();
  }
}

// Not quiet: a missing book or any other failure is shown to the member, and the text stays in the
// open editor.
void TFormSticky::btnSaveNotesClick() { saveNote(false); }

void TFormSticky::keepTyped() {
  // Text of only spaces or line breaks is dropped. Whether saving succeeded or not, the editor is
  // then emptied and hidden.
  if (!RichEdit1->toPlainText().trimmed().isEmpty()) saveNote(true);
  RichEdit1->clear();
  hide();
}

void TFormSticky::closeEvent(QCloseEvent* e) {
  keepTyped();
  // Closing is always accepted. What was typed has already been handled by keepTyped.
  e->accept();
}

void TFormSticky::keyPressEvent(QKeyEvent* e) {
  // Escape pressed inside the form is handled like a close, without passing the key on.
  if (e->key() == Qt::Key_Escape) {
    keepTyped();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool TFormSticky::saveNote(bool quiet) {
  try {
    // The QPointer reads null once the view has been destroyed.
    TPdfControl* view = NoteTargetView.data();
    Json* doc = DocumentOfTab ? DocumentOfTab(NoteTargetTab) : nullptr;
    // The book may have been returned while the editor was open.
    if (!view || !doc) {
      // Quiet mode gives up with no dialog. Otherwise the throw below ends in the error dialog
      // through the catch.
      if (quiet) return false;
      throw std::runtime_error("the book of this note is no longer open");
    }
    // The note takes the view's current page, the editor's font, today's date, the CR LF text and
    // the drag rectangle, mapped through the view.
    Json item = MakeNote(view->PageIndex(), font_, Today ? Today() : std::string(),
                         withCrLf(RichEdit1->toPlainText()), DragRect, MapperOf(*view));
    // Appended last, so the new note's position equals the item count before the call.
    AppendAnnotation(*doc, std::move(item));
    view->Repaint();
    RichEdit1->clear();
    hide();
    // DocumentChanged runs only after the editor is cleared and hidden.
    if (DocumentChanged) DocumentChanged(NoteTargetTab);
    return true;
  } catch (const std::exception& e) {
    // This also catches errors from MakeNote or the append, even in quiet mode. The clear and hide
    // above are then skipped, so a non-quiet save leaves the text in the open editor for another
    // try.
    dialogs_.error(std::string(ErrStickyNote) + e.what());
    return false;
  }
}

}  // namespace tavirel::annot
