/*
 * Builds the frameless note viewer in code: a coloured bar with the date label and two glyph
 * buttons on top, and a plain-text editor below. ShowNote fills the viewer from one note and
 * stores which tab, position, view and item it came from. Button2Click uses those stored fields,
 * so ShowNote must run before it. After confirmation it finds the tab's document through
 * DocumentOfTab and removes the note with DeleteAnnotationItem. It then repaints the view, hides
 * the viewer and calls DocumentChanged.
 */
#include "Notes.h"

#include "QtLook.h"

#include <QLabel>
#include <QTextEdit>
#include <QToolButton>

#include "AnnotWidgets.h"
#include "AnnotTools.h"
#include "PdfControl.h"

namespace tavirel::annot {

namespace {
constexpr std::uint32_t NotePaper = 0xBCF2F3;
constexpr std::uint32_t BarColor = 7727856;  // 0x75EAF0
}  // namespace

TFormNotes::TFormNotes(IDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), dialogs_(dialogs) {
  setObjectName(QStringLiteral("FormNotes"));
  // The bar takes the top 41 of the 297 pixels, and the editor fills the remaining 256.
  setFixedSize(372, 297);
  SetFill(this, NotePaper);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 372, 41);
  SetFill(Panel1, BarColor);

  Label1 = new QLabel(QStringLiteral("Note Date"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(10, 0, 280, 41);

  Button2 = MakeGlyphButton(Panel1, U'\uF1F8', QStringLiteral("Font Settings"));
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(296, 5, 32, 31);
  Button1 = MakeGlyphButton(Panel1, U'\uF00D', QStringLiteral("Font Settings"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(334, 5, 32, 31);

  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setFrameShape(QFrame::NoFrame);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setGeometry(0, 41, 372, 297 - 41);
  SetFill(RichEdit1, NotePaper);
  // The editor's text area is drawn by its viewport, so the viewport needs the note colour too.
  SetFill(RichEdit1->viewport(), NotePaper);

  // The form is the connection context, so these lambdas stop being called once the form is
  // destroyed.
  connect(Button1, &QToolButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QToolButton::clicked, this, [this] { Button2Click(); });
  // Named for what they do, whatever their hints say.
  Button1->setAccessibleName(QStringLiteral("Tutup Catatan"));
  Button2->setAccessibleName(QStringLiteral("Hapus Catatan"));
  nameControlsForScreenReaders(this);
  // Escape does what the close button does: the viewer is hidden, not destroyed.
  closeOnEscape(this, [this] { Button1Click(); });
}

void TFormNotes::ShowNote(const std::string& tab, std::size_t index, TPdfControl* view, const Json& note) {
  QFont f(QString::fromStdString(jstr(note, "font")));
  // A size from a saved document is used only when a font could be that big.
  const int size = jint32(note, "size");
  // For example, a size of 12 is applied. A size of 0, -3 or 500 leaves the font's default point
  // size.
  if (size > 0 && size <= MaxNoteFontSize) f.setPointSize(size);
  RichEdit1->setFont(f);
  RichEdit1->document()->setDefaultFont(f);
  QPalette pal = RichEdit1->palette();
  pal.setColor(QPalette::Text, fromWindowsColor(clampTo<std::uint32_t>(jint(note, "font_color"))));
  RichEdit1->setPalette(pal);
  QString text = QString::fromStdString(jstr(note, "text"));
  // Saved text uses CR LF. It is reduced to LF before it goes into the editor.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  RichEdit1->setPlainText(text);
  Label1->setText(QString::fromStdString(jstr(note, "date")));

  OpenNoteTab = tab;
  OpenNoteIndex = index;
  OpenNoteView = view;
  OpenNoteId = jstr(note, "note_id");
  OpenNoteItem = note;
  // Centring happens only when the viewer was hidden, so a viewer the member moved stays where it
  // is when another note replaces its content.
  if (!isVisible()) CentreOnScreen(this);
  show();
  raise();
}

void TFormNotes::Button1Click() { hide(); }

void TFormNotes::Button2Click() {
  // Any answer other than Ok leaves the document untouched.
  if (dialogs_.message(DialogKind::Confirmation, AskDeleteNote, DialogButtons::OkCancel) != DialogAnswer::Ok)
    return;
  // With no DocumentOfTab, or no document for the tab, nothing is removed. The view is still
  // repainted, the viewer hidden and DocumentChanged called.
  if (Json* doc = DocumentOfTab ? DocumentOfTab(OpenNoteTab) : nullptr)
    DeleteAnnotationItem(*doc, OpenNoteItem, OpenNoteIndex);
  // OpenNoteView is a QPointer, so it reads null once its view has been destroyed.
  if (OpenNoteView) OpenNoteView->Repaint();
  hide();
  if (DocumentChanged) DocumentChanged(OpenNoteTab);
}

}  // namespace tavirel::annot
