/*
 * Drives the book info window on real widgets with fake dialogs. Showing the window fills the
 * panels from the book that infoBook returns and disables each style whose entry is "N/A".
 * Choosing a style previews its entry as plain text, and copy and save act on the style shown.
 * Saving asks the fake dialog for a path, writes the entry with CRLF, reports success and opens
 * the file. FakeDialogs hands out queued save paths and records messages and filters. openDocument
 * collects paths instead of launching files.
 */
#include "InfoBuku.h"

#include <QApplication>
#include <QClipboard>
#include <QAbstractButton>
#include <QMimeData>
#include <QTextBrowser>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FakePorts.h"
#include "TestApplication.h"
#include "Text.h"
#include "TestBooks.h"

namespace tavirel {
namespace {

class InfoBukuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  void SetUp() override {
    // Captures the files the form would open after a successful save, so tests can check that
    // nothing opens on failure.
    form.openDocument = [this](const std::string& path) { opened.push_back(path); };
  }

  // APA is "N/A" so its button starts disabled. The entries are wrapped in paragraph tags to show
  // how the preview strips markup.
  static TDetailBook bookWithoutApa() {
    return ::test::Book()
        .judul("Sejarah")
        .penulis("Ani")
        .penerbit("Pustaka")
        .tahun("2019")
        .isbn("978-1")
        .dept("")
        .kategori("Sejarah Umum")
        .mla("<p>MLA</p>")
        .chicago("<p>CHG</p>")
        .turabian("<p>TRB</p>")
        .apa("N/A")
        .harvard("<p>Ani (2019) <i>Sejarah</i>. Pustaka.</p>")
        .ieee("<p>IEEE</p>");
  }

  // Returns "<missing>" for an absent label, so the comparison fails instead of dereferencing
  // null.
  std::string panelText(const char* name) const {
    auto* label = form.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text().toStdString() : "<missing>";
  }

  test::FakeDialogs dialogs;
  // dialogs is declared first, so it is built before the form that holds it and destroyed after
  // it.
  TFormInfoBuku form{dialogs};
  std::vector<std::string> opened;
};

TEST_F(InfoBukuTest, ShowingFillsValuesAndDisablesNaStyleThenSavesAStyle) {
  TDetailBook book = bookWithoutApa();
  // The lambda returns a pointer to the local book, so assigning to book later changes what the
  // next show() reads.
  form.infoBook = [&book] { return &book; };
  form.show();

  // Each panel prefixes its value with two spaces.
  EXPECT_EQ(panelText("panelJudul"), "  Sejarah");
  EXPECT_EQ(panelText("panelPenulis"), "  Ani");
  EXPECT_EQ(panelText("panelPenerbit"), "  Pustaka");
  EXPECT_EQ(panelText("panelISBN"), "  978-1");
  EXPECT_EQ(panelText("panelTahun"), "  2019");
  EXPECT_EQ(panelText("panelKategori"), "  Sejarah Umum");
  for (auto style : {CiteStyle::MLA, CiteStyle::Chicago, CiteStyle::Turabian, CiteStyle::Harvard, CiteStyle::IEEE})
    EXPECT_TRUE(form.styleButton(style)->isEnabled()) << static_cast<int>(style);
  EXPECT_FALSE(form.styleButton(CiteStyle::APA)->isEnabled());
  EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btnHRV"))->text().toStdString(), "Harvard Style");

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath(QStringLiteral("harvard.html")).toStdString();
  dialogs.files.push_back(path);
  form.styleButton(CiteStyle::Harvard)->click();
  // Choosing a style only shows it; "Simpan" saves it.
  EXPECT_TRUE(dialogs.saveFilters.empty());
  form.saveButton()->click();

  // The file holds the stored Harvard markup unchanged, followed by CRLF.
  EXPECT_EQ(readFile(path), book.harvard_style + "\r\n");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Berhasil Disimpan Di : " + path);
  EXPECT_EQ(dialogs.shown[0].caption, "Informasi");
  EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::Ok);
  EXPECT_EQ(opened, std::vector<std::string>{path});
  // Exactly one save dialog was asked for, with the single HTML filter.
  EXPECT_EQ(dialogs.saveFilters, std::vector<std::string>{"HTML (*.html)"});

  // The next book with an APA entry enables the button and saves its entry.
  form.hide();
  TDetailBook other = bookWithoutApa();
  other.judul = "Lain";
  other.apa_style = "<p>APA</p>";
  // The form is hidden and shown again, and it refills from the new book, which now enables APA.
  book = other;
  form.show();
  EXPECT_EQ(panelText("panelJudul"), "  Lain");
  ASSERT_TRUE(form.styleButton(CiteStyle::APA)->isEnabled());
  // No extension is given, and the written file gets ".html" appended.
  const std::string apaPath = dir.filePath(QStringLiteral("apa")).toStdString();
  dialogs.files.push_back(apaPath);
  form.styleButton(CiteStyle::APA)->click();
  form.saveButton()->click();
  EXPECT_EQ(readFile(apaPath + ".html"), "<p>APA</p>\r\n");
}

TEST_F(InfoBukuTest, CancellingWritesNothingAndAFailedWriteShowsNoSuccess) {
  TDetailBook book = bookWithoutApa();
  form.fill(book);
  // A queued nullopt acts as a cancelled dialog: nothing is written, no message appears and
  // nothing opens.
  dialogs.files.push_back(std::nullopt);
  form.saveStyle(CiteStyle::MLA);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(opened.empty());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The folder does not exist, so the write fails. An error dialog appears without success
  // wording, and nothing is opened.
  const std::string bad = dir.filePath(QStringLiteral("no/such/folder/x.html")).toStdString();
  dialogs.files.push_back(bad);
  form.saveStyle(CiteStyle::MLA);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  EXPECT_EQ(dialogs.shown[0].text.find("Berhasil"), std::string::npos);
  EXPECT_TRUE(opened.empty());
}

TEST_F(InfoBukuTest, TheEntryIsShownAsItReadsAndCanBeCopied) {
  TDetailBook book = bookWithoutApa();
  form.infoBook = [&book] { return &book; };
  form.show();
  // The first style is shown to begin with, its button pressed.
  EXPECT_EQ(form.shownStyle(), CiteStyle::MLA);
  EXPECT_TRUE(form.styleButton(CiteStyle::MLA)->isChecked());
  // The preview shows the entry as plain text, so "<p>MLA</p>" reads "MLA".
  EXPECT_EQ(form.preview()->toPlainText(), "MLA");

  struct Row {
    CiteStyle style;
    const char* shown;
    bool copyable;
  };
  // Harvard loses its italics in plain text. APA, shown through showEntry because its button is
  // disabled, displays "N/A" with copy and save both disabled.
  const Row rows[] = {{CiteStyle::Harvard, "Ani (2019) Sejarah. Pustaka.", true},
                      {CiteStyle::APA, "N/A", false},
                      {CiteStyle::IEEE, "IEEE", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shown);
    // A style without an entry cannot be chosen by hand; shown, it offers nothing.
    if (form.styleButton(r.style)->isEnabled()) form.styleButton(r.style)->click();
    else form.showEntry(r.style);
    EXPECT_EQ(form.preview()->toPlainText().toStdString(), r.shown);
    EXPECT_EQ(form.copyButton()->isEnabled(), r.copyable);
    EXPECT_EQ(form.saveButton()->isEnabled(), r.copyable);
    EXPECT_TRUE(form.styleButton(r.style)->isChecked());
  }
  form.styleButton(CiteStyle::Harvard)->click();
  // The style buttons are exclusive: choosing one unchecks the rest.
  EXPECT_FALSE(form.styleButton(CiteStyle::IEEE)->isChecked());
  QGuiApplication::clipboard()->clear();
  form.copyButton()->click();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  // The clipboard carries both the plain text and HTML that keeps the italics.
  EXPECT_EQ(copied->text(), "Ani (2019) Sejarah. Pustaka.");
  EXPECT_TRUE(copied->html().contains("<i>Sejarah</i>"));
  // Nothing was saved by looking or copying; "Simpan" saves the style shown.
  EXPECT_TRUE(dialogs.saveFilters.empty());
  form.styleButton(CiteStyle::Chicago)->click();
  EXPECT_EQ(form.preview()->toPlainText(), "CHG");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath(QStringLiteral("chicago.html")).toStdString();
  dialogs.files.push_back(path);
  form.saveButton()->click();
  EXPECT_EQ(readFile(path), "<p>CHG</p>\r\n");
  EXPECT_EQ(opened, std::vector<std::string>{path});
  // A screen reader can name every button of the window.
  for (QWidget* w : form.findChildren<QWidget*>()) {
    // Every button, and only buttons, must have an accessible name and a tooltip for screen
    // readers.
    if (!qobject_cast<QAbstractButton*>(w)) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
  }
}

}  // namespace
}  // namespace tavirel
