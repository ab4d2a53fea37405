#include "InfoBuku.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QTextBrowser>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FakePorts.h"
#include "TestApplication.h"
#include "Text.h"

namespace tavirel {
namespace {

class InfoBukuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  void SetUp() override {
    form.openDocument = [this](const std::string& path) { opened.push_back(path); };
  }

  static TDetailBook bookWithoutApa() {
    TDetailBook b;
    b.judul = "Sejarah";
    b.penulis = "Ani";
    b.penerbit = "Pustaka";
    b.isbn = "978-1";
    b.tahun_terbit = "2019";
    b.kategori = "Sejarah Umum";
    b.mla_style = "<p>MLA</p>";
    b.chicago_style = "<p>CHG</p>";
    b.turabian_style = "<p>TRB</p>";
    b.apa_style = "N/A";
    b.harvard_style = "<p>Ani (2019) <i>Sejarah</i>. Pustaka.</p>";
    b.ieee_style = "<p>IEEE</p>";
    return b;
  }

  std::string panelText(const char* name) const {
    auto* label = form.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text().toStdString() : "<missing>";
  }

  test::FakeDialogs dialogs;
  TFormInfoBuku form{dialogs};
  std::vector<std::string> opened;
};

TEST_F(InfoBukuTest, ShowingFillsValuesAndDisablesNaStyleThenSavesAStyle) {
  TDetailBook book = bookWithoutApa();
  form.infoBook = [&book] { return &book; };
  form.show();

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

  EXPECT_EQ(readFile(path), book.harvard_style + "\r\n");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Berhasil Disimpan Di : " + path);
  EXPECT_EQ(dialogs.shown[0].caption, "Informasi");
  EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::Ok);
  EXPECT_EQ(opened, std::vector<std::string>{path});
  EXPECT_EQ(dialogs.saveFilters, std::vector<std::string>{"HTML (*.html)"});

  // The next book with an APA entry enables the button and saves its entry.
  form.hide();
  TDetailBook other = bookWithoutApa();
  other.judul = "Lain";
  other.apa_style = "<p>APA</p>";
  book = other;
  form.show();
  EXPECT_EQ(panelText("panelJudul"), "  Lain");
  ASSERT_TRUE(form.styleButton(CiteStyle::APA)->isEnabled());
  const std::string apaPath = dir.filePath(QStringLiteral("apa")).toStdString();
  dialogs.files.push_back(apaPath);
  form.styleButton(CiteStyle::APA)->click();
  EXPECT_EQ(readFile(apaPath + ".html"), "<p>APA</p>\r\n");
}

TEST_F(InfoBukuTest, CancellingWritesNothingAndAFailedWriteShowsNoSuccess) {
  TDetailBook book = bookWithoutApa();
  form.fill(book);
  dialogs.files.push_back(std::nullopt);
  form.saveStyle(CiteStyle::MLA);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(opened.empty());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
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
  // The first style is shown to begin with.
  EXPECT_EQ(form.styleChooser()->currentText(), "MLA Style");
  EXPECT_EQ(form.preview()->toPlainText(), "MLA");

  struct Row {
    CiteStyle style;
    const char* shown;
    bool copyable;
  };
  const Row rows[] = {{CiteStyle::Harvard, "Ani (2019) Sejarah. Pustaka.", true},
                      {CiteStyle::APA, "N/A", false},
                      {CiteStyle::IEEE, "IEEE", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shown);
    const int i = static_cast<int>(r.style);
    form.styleChooser()->setCurrentIndex(i);
    emit form.styleChooser()->activated(i);
    EXPECT_EQ(form.preview()->toPlainText().toStdString(), r.shown);
    EXPECT_EQ(form.copyButton()->isEnabled(), r.copyable);
  }
  form.styleChooser()->setCurrentIndex(static_cast<int>(CiteStyle::Harvard));
  emit form.styleChooser()->activated(static_cast<int>(CiteStyle::Harvard));
  QGuiApplication::clipboard()->clear();
  form.copyButton()->click();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text(), "Ani (2019) Sejarah. Pustaka.");
  EXPECT_TRUE(copied->html().contains("<i>Sejarah</i>"));
  // Saving a style shows that style too; nothing was saved by looking or copying.
  dialogs.files.push_back(std::nullopt);
  form.styleButton(CiteStyle::Chicago)->click();
  EXPECT_EQ(form.preview()->toPlainText(), "CHG");
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(dialogs.shown.empty());
  // A screen reader can name every button of the window.
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QComboBox*>(w)) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
  }
}

}  // namespace
}  // namespace tavirel
