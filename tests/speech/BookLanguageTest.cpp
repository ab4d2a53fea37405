/*
 * Checks `guessLanguage` on sample page texts, expecting "id", "en", or "" when the text does not
 * decide. It also checks how `voiceForLanguage` picks a voice, by the engine's locale when a
 * lookup is given and by the voice's name otherwise.
 */
#include <gtest/gtest.h>

#include <QMap>

#include <ostream>

#include "BookLanguage.h"

using namespace tavirel;

namespace {

struct GuessCase {
  const char* name;
  const char* text;
  const char* language;
};

// Lets googletest print a case by its readable name in failure output instead of its raw bytes.
void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.name; }

class GuessLanguage : public ::testing::TestWithParam<GuessCase> {};

}  // namespace

TEST_P(GuessLanguage, TellsThePageLanguage) {
  const GuessCase& c = GetParam();
  EXPECT_EQ(guessLanguage(QString::fromUtf8(c.text)), QString::fromLatin1(c.language)) << c.name;
}

// Test names are built as "case" plus the index, because the readable names contain spaces that
// googletest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Texts, GuessLanguage,
    ::testing::Values(
        GuessCase{"indonesian",
                  "Perpustakaan ini adalah tempat yang tenang untuk membaca dan belajar. Buku-buku dari "
                  "berbagai bidang disimpan di dalam rak dengan rapi, tidak jauh dari pintu.",
                  "id"},
        GuessCase{"english",
                  "The library is a quiet place to read and study. Books of every field are kept on the "
                  "shelves in order, with the reading room close to the door.",
                  "en"},
        GuessCase{"indonesian with an english quotation",
                  "Istilah \"the rule of law\" dipakai di dalam buku ini untuk menjelaskan hubungan antara "
                  "negara dan warga, yang tidak selalu mudah dari sisi hukum dengan praktik.",
                  "id"},
        GuessCase{"case and line breaks", "YANG\r\nDAN\nDI-INI", "id"},
        GuessCase{"half and half", "the and of to yang dan di ini", ""},
        GuessCase{"too short", "The end", ""},
        GuessCase{"title page", "STATISTIKA DASAR\nEdisi Kedua\n2019", ""},
        GuessCase{"words inside words", "Thermal indices andante dianti", ""},
        GuessCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<GuessCase>& i) { return "case" + std::to_string(i.index); });

// With a locale lookup, the language is matched against the locale's language part: "id_ID" gives
// "id" and "en_GB" gives "en".
TEST(VoiceForLanguage, LocaleFirstThenNameElseNone) {
  const QMap<QString, QString> locales{{"Suara 1", "en_GB"}, {"Suara 2", "id_ID"}};
  const auto localeOf = [&](const QString& v) { return locales.value(v); };
  const QStringList byLocale{"Suara 1", "Suara 2"};
  EXPECT_EQ(voiceForLanguage("id", byLocale, localeOf), "Suara 2");
  EXPECT_EQ(voiceForLanguage("en", byLocale, localeOf), "Suara 1");
  // Engines that give no locale: the voice's name tells.
  const QStringList byName{"english-us", "Indonesian", "German"};
  // Without a lookup, a name naming the language matches regardless of case, so "Indonesian"
  // serves "id" and "english-us" serves "en".
  EXPECT_EQ(voiceForLanguage("id", byName), "Indonesian");
  EXPECT_EQ(voiceForLanguage("en", byName), "english-us");
  // Neither "de" nor "id" names English, so no voice is chosen.
  EXPECT_EQ(voiceForLanguage("en", {"de", "id"}), "");
  // An empty language never picks a voice, even when voices exist.
  EXPECT_EQ(voiceForLanguage("", byName), "");
  // A name merely containing the letters is no match ("david" is not "id").
  EXPECT_EQ(voiceForLanguage("id", {"English (David)"}), "");
}
