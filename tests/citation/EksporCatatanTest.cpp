// The export dialog on the real widgets: the book info window's styles, "N/A"
// styles that cannot be chosen, the reference shown for the choice, and the
// answers of its two buttons.
#include "EksporCatatan.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

#include "TestApplication.h"
#include "TestBooks.h"

namespace tavirel {
namespace {

// Every style starts as "N/A" and four are then filled, so some buttons must be disabled. The APA
// entry carries a script tag to test escaping, and the title has "&" and angle brackets.
TDetailBook book() {
  return ::test::Book()
      .judul("Ilmu & Seni <Dasar>")
      .dept("")
      .styles("N/A")
      .chicago("Siti. <i>Ilmu</i>. Jakarta: Pustaka, 2021.")
      .apa("Siti (2021). <i>Ilmu</i>.<script>x()</script>")
      .harvard("Siti 2021, <i>Ilmu</i>, Pustaka.")
      .ieee("[1] Siti, <i>Ilmu</i>.");
}

// The shared QApplication is created once, before any widget of the suite.
class EksporCatatanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }
  TFormEksporCatatan form;
};

TEST_F(EksporCatatanTest, OffersTheSixStylesWithoutNaAndShowsTheChosenReference) {
  // The requested MLA is "N/A", so the form picks the first usable style and leaves MLA unchecked.
  form.setBook(book(), CiteStyle::MLA);  // MLA is "N/A": the first usable one instead
  for (int i = 0; i < CiteStyleCount; ++i) {
    const auto s = static_cast<CiteStyle>(i);
    EXPECT_EQ(form.styleButton(s)->text().toStdString(), citeStyleDef(s).text);
    EXPECT_EQ(form.styleButton(s)->isEnabled(), citeStyleAvailable(book(), s)) << i;
  }
  EXPECT_NE(form.findChild<QRadioButton*>(QStringLiteral("rdHRV")), nullptr);
  EXPECT_EQ(form.style(), CiteStyle::Chicago);
  EXPECT_TRUE(form.styleButton(CiteStyle::Chicago)->isChecked());
  // The title label shows "&" and angle brackets as plain characters.
  EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lblJudul"))->text(), QStringLiteral("Ilmu & Seni <Dasar>"));
  EXPECT_EQ(form.reference()->text(), QStringLiteral("Siti. <i>Ilmu</i>. Jakarta: Pustaka, 2021."));

  form.styleButton(CiteStyle::APA)->click();
  EXPECT_EQ(form.style(), CiteStyle::APA);
  EXPECT_FALSE(form.styleButton(CiteStyle::Chicago)->isChecked());
  // Markup from outside keeps its formatting only.
  EXPECT_EQ(form.reference()->text(), QStringLiteral("Siti (2021). <i>Ilmu</i>.&lt;script&gt;x()&lt;/script&gt;"));

  TDetailBook none = book();
  // With every entry "N/A", no style can be chosen, even the requested APA.
  none.chicago_style = none.apa_style = none.harvard_style = none.ieee_style = "N/A";
  form.setBook(none, CiteStyle::APA);
  EXPECT_FALSE(form.style().has_value());
  for (int i = 0; i < CiteStyleCount; ++i) EXPECT_FALSE(form.styleButton(static_cast<CiteStyle>(i))->isChecked());
}

TEST_F(EksporCatatanTest, ExportAcceptsWithTheChoiceAndBatalCancels) {
  std::optional<CiteStyle> style = CiteStyle::IEEE;
  // choose runs the dialog modally. A zero-delay timer fires inside that loop, so the clicks
  // happen while the dialog is open. When the environment variable is set, a screenshot is saved
  // first.
  QTimer::singleShot(0, &form, [this] {
    if (const char* dir = std::getenv("TAVIREL_SHOT_DIR"))
      form.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/ekspor-catatan.png"));
    form.styleButton(CiteStyle::Harvard)->click();
    form.btnExport()->click();
  });
  // Export returns true and writes the chosen style into the out parameter.
  EXPECT_TRUE(form.choose(book(), style));
  EXPECT_EQ(style, CiteStyle::Harvard);

  QTimer::singleShot(0, &form, [this] { form.btnCancel()->click(); });
  // Cancel returns false and leaves the earlier choice in place.
  EXPECT_FALSE(form.choose(book(), style));
  EXPECT_EQ(style, CiteStyle::Harvard);
}

}  // namespace
}  // namespace tavirel
