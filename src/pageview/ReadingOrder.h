#pragma once
// A page's text in the order a reader reads it: the body's lines column by
// column, top to bottom, then the running headers and footers. The engine
// gives its text in the order the file wrote it, which for columns, inserted
// boxes and page furniture is often not the reading order.
//
// Geometry only (Qt Core, no widgets): the engine's text is split into lines,
// each with one box, and the lines are ordered here. Assistive technology,
// the caret and read aloud all speak offsets into ReadingText::text.
#include <QSizeF>
#include <QString>

#include <utility>
#include <vector>

#include "PdfEngine.h"

namespace tavirel {

// One line of the engine's text: characters [start, start + count) of the
// page text (without the line break) and the box they cover.
struct TextLine {
  int start = 0;
  int count = 0;
  PdfRect box;
};

struct ReadingLine {
  int start = 0;       // first character in the engine's page text
  int count = 0;
  PdfRect box;
  int offset = 0;      // first character in ReadingText::text
  bool paragraphStart = false;
  bool margin = false;  // running header or footer, read after the body
  int column = 0;       // 0-based, within its band of the page
};

struct ReadingText {
  // Lines in reading order joined by '\n'.
  QString text;
  std::vector<ReadingLine> lines;

  // The line holding text offset `offset` (the break after a line belongs to
  // it); -1 for an empty text.
  int lineAt(int offset) const;
  // The engine's character for a text offset; -1 for a line break.
  int engineIndex(int offset) const;
  // The text offset of an engine character; -1 when it is on no line.
  int offsetOf(int engineIndex) const;
  // Offsets [begin, end) of the paragraph holding `offset`.
  std::pair<int, int> paragraphAt(int offset) const;
  // A character's box, shared out evenly over its line's box (the engine's
  // own per-character boxes cost one call each).
  PdfRect charBox(int offset) const;
  // Engine ranges covering text offsets [from, to), one per line.
  std::vector<PdfTextRange> engineRanges(int from, int to) const;
};

enum class TextUnit { Char, Word, Sentence, Line, Paragraph, All };

// Offsets [begin, end) of the unit holding `offset`; words and sentences run
// across line breaks inside a paragraph. A word's range includes the blanks
// after it, as assistive technology expects. {offset, offset} when none.
std::pair<int, int> unitAt(const ReadingText& text, int offset, TextUnit unit);

// The page's sentences in reading order, as [begin, end) without trailing blanks.
std::vector<std::pair<int, int>> sentencesOf(const ReadingText& text);

// The lines of a page text as ranges (breaks "\r\n", "\n" or "\r"); empty
// lines are left out. Boxes are left empty.
std::vector<TextLine> splitLines(const QString& pageText);

// Orders lines with known boxes. pageSize in points.
ReadingText orderLines(const QString& pageText, std::vector<TextLine> lines, QSizeF pageSize);

// A page of the engine in reading order: one engine call for the boxes of the
// whole page when its runs match its lines, else one per line; never one per
// character. The engine caches the text.
ReadingText readPage(const PdfEngine& engine, int page);

}  // namespace tavirel
