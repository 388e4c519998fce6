#pragma once

// The lines of the fourth source ("Volltext") in the result list: "file name, S. N: …text…",
// drawn in colours of their own with the hit emphasised.

#include "fulltext/fulltext_query.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <string>

class QPainter;

namespace dsl::ui {

struct FulltextLine
{
    std::string path;       // the PDF; its FoundList line holds the same path, as a file line does
    int page = 0;           // from 1
    QString display;        // what the list shows
    qsizetype hitFrom = 0;  // the hit in `display`, in QString positions
    qsizetype hitLength = 0;
};

FulltextLine fulltextLine(const FulltextHit& hit);

// Draws `line` into `rect`: its background (two shades alternating, the list's red when
// selected), the text right-aligned `margin` pixels from the right edge with the hit in bold and
// a colour of its own, cut from its end and then inside the text before the hit when too wide;
// left of `stripWidth` is the caller's.
void drawFulltextLine(QPainter& painter,
                      const FulltextLine& line,
                      const QRect& rect,
                      int lineIndex,
                      bool selected,
                      int stripWidth,
                      int margin);

// Background of line `lineIndex` (from 0) of the fourth source when not selected.
QColor fulltextBackground(int lineIndex);

}  // namespace dsl::ui
