#pragma once
// Qt's own dialogs (message boxes, file, colour and font pickers) in the
// member's language: Qt's translation for the system locale where one is
// installed, Indonesian texts of our own for everything else.
#include <QLocale>
#include <QTranslator>

class QCoreApplication;

namespace tavirel {

// Indonesian texts for the buttons and labels of Qt's standard dialogs.
class IndonesianQtTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// Installs both on the application: Qt's qtbase_*.qm for `locale` (from
// Qt's translations folder) takes precedence, ours fills in where it has
// nothing. English has no real translation of Qt's texts, so it gets ours.
// Returns whether a translation of Qt's own was found.
bool installQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

}  // namespace tavirel
