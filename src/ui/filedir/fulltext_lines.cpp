/*
 * Turns a full-text hit into a finished list line and paints it. fulltextLine decodes the hit's
 * bytes into one display string and records where the match lies in it. drawFulltextLine later
 * splits the string at those positions, so the match can have its own font and pen. Both functions
 * keep no state of their own, and the painter gets its font and pen back.
 */
#include "ui/filedir/fulltext_lines.h"

#include "platform/text.h"
#include "ui/common/qt_text.h"

#include <QFontMetrics>
#include <QPainter>

namespace dsl::ui {

namespace {

// Pale yellows, told apart from the white and green of the other lines at a glance.
const QColor kEvenColour(255, 250, 222);
const QColor kOddColour(250, 238, 196);
const QColor kSelectedColour(255, 0, 0);
const QColor kHitColour(150, 40, 0);
const QColor kSelectedHitColour(255, 255, 255);

}  // namespace

FulltextLine fulltextLine(const FulltextHit& hit)
{
    // hitStart and hitLength count bytes of the snippet, while hitFrom and the line's hitLength
    // count QString positions. Hence the three pieces are decoded apart and measured afterwards:
    // "für " before a match is 5 bytes in UTF-8 but 4 positions. A hitStart beyond the snippet's
    // end makes substr throw std::out_of_range.
    FulltextLine line;
    line.path = hit.path;
    line.page = hit.page;
    // Name and snippet are decoded each by itself: a Windows-1252 name beside UTF-8 text.
    const QString head = toQt(fileNamePart(hit.path)) + QStringLiteral(", S. %1: ").arg(hit.page);
    const QString before = toQt(std::string_view(hit.snippet).substr(0, hit.hitStart));
    const QString match = toQt(std::string_view(hit.snippet).substr(hit.hitStart, hit.hitLength));
    const QString after = toQt(std::string_view(hit.snippet).substr(hit.hitStart + hit.hitLength));
    line.display = head + before + match + after;
    line.hitFrom = head.size() + before.size();
    line.hitLength = match.size();
    return line;
}

QColor fulltextBackground(int lineIndex)
{
    // Index 0 gets the even colour, index 1 the odd one.
    return lineIndex % 2 == 1 ? kOddColour : kEvenColour;
}

void drawFulltextLine(QPainter& painter,
                      const FulltextLine& line,
                      const QRect& rect,
                      int lineIndex,
                      bool selected,
                      int stripWidth,
                      int margin)
{
    const QColor background = selected ? kSelectedColour : fulltextBackground(lineIndex);
    // Fills the strip on the left as well, so whatever the caller puts there has to be drawn after
    // this call.
    painter.fillRect(rect, background);

    QFont hitFont = painter.font();
    hitFont.setBold(true);
    const QFontMetrics plain = painter.fontMetrics();
    const QFontMetrics bold(hitFont, painter.device());
    QString before = line.display.left(line.hitFrom);
    const QString match = line.display.mid(line.hitFrom, line.hitLength);
    QString after = line.display.mid(line.hitFrom + line.hitLength);
    // With a width of 400, a margin of 4 and a strip of 20, 376 pixels remain. Parts of 200, 60
    // and 180 are too wide: the end shrinks to at most 116 and the beginning still fits. The match
    // itself is not shortened.
    const int room = rect.width() - margin - stripWidth;
    const int matchWidth = bold.horizontalAdvance(match);
    if (plain.horizontalAdvance(before) + matchWidth + plain.horizontalAdvance(after) > room) {
        // The end goes first, then the middle of what precedes the hit (the name's start stays).
        const int afterRoom = std::max(0, room - matchWidth - plain.horizontalAdvance(before));
        after = plain.elidedText(
            after, Qt::ElideRight, std::max(afterRoom, plain.horizontalAdvance(QStringLiteral("\u2026"))));
        const int beforeRoom = std::max(0, room - matchWidth - plain.horizontalAdvance(after));
        before = plain.elidedText(before, Qt::ElideMiddle, beforeRoom);
    }
    const int widthBefore = plain.horizontalAdvance(before);
    const int widthAfter = plain.horizontalAdvance(after);
    // QRect::right() is left + width - 1, so the 1 gives the real edge. Measuring follows the
    // shortening, which keeps the text flush right.
    int x = rect.right() + 1 - margin - widthBefore - matchWidth - widthAfter;
    const QPen textPen = painter.pen();
    const QFont font = painter.font();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    painter.drawText(QRect(x, rect.top(), widthBefore, rect.height()), flags, before);
    x += widthBefore;
    painter.setFont(hitFont);
    painter.setPen(selected ? kSelectedHitColour : kHitColour);
    painter.drawText(QRect(x, rect.top(), matchWidth, rect.height()), flags, match);
    x += matchWidth;
    painter.setFont(font);
    painter.setPen(textPen);
    painter.drawText(QRect(x, rect.top(), widthAfter, rect.height()), flags, after);
}

}  // namespace dsl::ui
