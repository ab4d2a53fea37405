/*
 * Guesses whether a page is Indonesian or English by counting ten common function words of each,
 * and picks a speech voice for that language, first by the voice's locale and then by words in its
 * name.
 */
#include "BookLanguage.h"

#include <QRegularExpression>
#include <QSet>

namespace tavirel {

namespace {

// A function-local static, built on the first call and shared afterwards.
const QSet<QString>& indonesianWords() {
  static const QSet<QString> words{"yang", "dan", "di", "ini", "itu", "dengan", "untuk", "dari", "dalam", "tidak"};
  return words;
}

const QSet<QString>& englishWords() {
  static const QSet<QString> words{"the", "and", "of", "to", "in", "is", "that", "for", "with", "as"};
  return words;
}

// Below this many function words a page (a title, a caption) says too little.
constexpr int kFewestWords = 3;

// Only "id" and "en" have name words; any other language can match only by locale.
QStringList nameWords(const QString& language) {
  if (language == u"id") return {"indonesian", "indonesia", "bahasa", "id", "ind"};
  if (language == u"en") return {"english", "inggris", "en", "eng"};
  return {};
}

}  // namespace

QString guessLanguage(const QString& text) {
  static const QRegularExpression notLetters(QStringLiteral("[^\\p{L}]+"));
  int id = 0, en = 0;
  // The text is lowercased and split on runs of non-letters, so "Yang," counts as "yang"; words in
  // neither set are ignored.
  for (const QString& w : text.toLower().split(notLetters, Qt::SkipEmptyParts)) {
    if (indonesianWords().contains(w)) ++id;
    else if (englishWords().contains(w)) ++en;
  }
  if (id + en < kFewestWords) return {};
  // A quotation in the other language does not turn the page; a real mix is unknown.
  if (id >= 2 * en) return QStringLiteral("id");
  if (en >= 2 * id) return QStringLiteral("en");
  return {};
}

QString voiceForLanguage(const QString& language, const QStringList& voices,
                         const std::function<QString(const QString&)>& localeOf) {
  if (language.isEmpty()) return {};
  static const QRegularExpression separators(QStringLiteral("[^\\p{L}]+"));
  static const QRegularExpression localeParts(QStringLiteral("[-_]"));
  if (localeOf)
    for (const QString& v : voices) {
      const QString locale = localeOf(v).toLower();
      // Only the part before the first "-" or "_" is compared, so "id_ID" and "ID" both match
      // "id".
      if (locale.split(localeParts).value(0) == language) return v;
    }
  const QStringList says = nameWords(language);
  // Names are lowercased and split on non-letters, so "english-us" yields "english" and "us".
  for (const QString& v : voices)
    for (const QString& w : v.toLower().split(separators, Qt::SkipEmptyParts))
      if (says.contains(w)) return v;
  return {};
}

}  // namespace tavirel
