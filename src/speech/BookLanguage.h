#pragma once
// The book's language for read aloud, and the voice that speaks it.
#include <QString>
#include <QStringList>

#include <functional>

namespace tavirel {

// "id" or "en" from counting common function words of each language in
// `text`; empty when the text is too short or too mixed to tell.
QString guessLanguage(const QString& text);

// The first of `voices` whose locale (as `localeOf` gives it, "id_ID",
// "en-GB") is of `language`, else the first whose name says it ("Indonesian",
// "english-us", "id"); empty when none does or the language is unknown.
QString voiceForLanguage(const QString& language, const QStringList& voices,
                         const std::function<QString(const QString&)>& localeOf = {});

}  // namespace tavirel
